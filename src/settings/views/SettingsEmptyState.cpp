/*
 * A placeholder for an empty list: a symbol at half the opacity of the muted text colour, above a
 * centred, wrapping label whose text the owning page sets through setText and reads through text.
 */
#include "settings/views/SettingsEmptyState.h"

#include <QLabel>
#include <QVBoxLayout>

#include "settings/views/SettingsStyle.h"
#include "shell/views/ViewFonts.h"

namespace qm {

SettingsEmptyState::SettingsEmptyState(std::string_view symbolName, QWidget* parent) : QWidget(parent)
{
    using namespace SettingsStyle;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 40, 0, 40);
    column->setSpacing(8);
    QColor faint = textMuted();
    faint.setAlphaF(0.5f);
    column->addWidget(symbol(symbolName, faint, 26), 0, Qt::AlignHCenter);
    text_ = plainLabel("", ViewFonts::system(12), textMuted(), true);
    text_->setAlignment(Qt::AlignCenter);
    column->addWidget(text_);
}

void SettingsEmptyState::setText(const QString& text)
{
    text_->setText(text);
}

QString SettingsEmptyState::text() const
{
    return text_->text();
}

}  // namespace qm
