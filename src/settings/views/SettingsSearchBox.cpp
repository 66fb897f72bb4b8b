/*
 * A rounded frame holding a magnifying-glass symbol and a frameless line edit; pages connect to
 * the edit through field().
 */
#include "settings/views/SettingsSearchBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "settings/views/SettingsStyle.h"
#include "shell/views/ViewFonts.h"

namespace qm {

SettingsSearchBox::SettingsSearchBox(const QString& placeholder, QWidget* parent) : QFrame(parent)
{
    setObjectName("searchBox");
    // The control background at 60 %, on the page's own.
    setStyleSheet("#searchBox { background: rgba(255, 255, 255, 153); border-radius: 8px; }");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(6);
    row->addWidget(SettingsStyle::symbol("magnifyingglass", SettingsStyle::textMuted(), 11));
    field_ = new QLineEdit;
    field_->setFrame(false);
    // Transparent, so the frame's rounded background shows through the field.
    field_->setStyleSheet("QLineEdit { background: transparent; }");
    field_->setPlaceholderText(placeholder);
    field_->setFont(ViewFonts::system(12));
    row->addWidget(field_, 1);
}

}  // namespace qm
