/*
 * Wraps one lazily made Qt colour dialog behind the ColorPanel interface. ensureDialog builds it
 * and routes its change, select and reject signals to report and closedWithoutChoice. setColor
 * writes with settingColor_ raised so the change signal stays silent, and makeKeyAndOrderFront
 * records the colour a hidden dialog opens at so that a reject can restore it.
 */
#include "platform/qt/workspace/QtColorPanel.h"

#include <algorithm>
#include <utility>

#include <QColorDialog>

namespace qm {

namespace {

QColor toQColor(const Color& color)
{
    // Channels outside 0..1 are pinned to the nearest end: red 1.3 becomes 1.0 and -0.2 becomes
    // 0.0.
    auto clamp = [](double value) { return std::clamp(value, 0.0, 1.0); };
    return QColor::fromRgbF(static_cast<float>(clamp(color.red)), static_cast<float>(clamp(color.green)),
                            static_cast<float>(clamp(color.blue)), static_cast<float>(clamp(color.alpha)));
}

}  // namespace

QtColorPanel::QtColorPanel() = default;

QtColorPanel::~QtColorPanel()
{
    delete dialog_;
}

QColorDialog& QtColorPanel::ensureDialog()
{
    if (dialog_) {
        return *dialog_;
    }
    dialog_ = new QColorDialog();
    dialog_->setWindowTitle(QStringLiteral("Colors"));
    // Our own widget, so the swatches show and the dialog behaves alike on every desktop.
    dialog_->setOption(QColorDialog::DontUseNativeDialog);
    dialog_->setModal(false);
    dialog_->setWindowFlag(Qt::WindowStaysOnTopHint);
    // Each lambda uses the dialog as its context, so the connections end with the dialog; changes
    // made through setColor are filtered out here by settingColor_.
    QObject::connect(dialog_, &QColorDialog::currentColorChanged, dialog_, [this](const QColor&) {
        if (continuous_ && !settingColor_) {
            report();
        }
    });
    QObject::connect(dialog_, &QColorDialog::colorSelected, dialog_, [this](const QColor&) { report(); });
    QObject::connect(dialog_, &QDialog::rejected, dialog_, [this] { closedWithoutChoice(); });
    return *dialog_;
}

void QtColorPanel::setColor(const Color& color)
{
    QColorDialog& dialog = ensureDialog();
    settingColor_ = true;
    dialog.setCurrentColor(toQColor(color));
    settingColor_ = false;
}

std::optional<Color> QtColorPanel::deviceRGBColor() const
{
    if (!dialog_) {
        // Before the dialog exists the panel answers opaque white.
        return Color{1, 1, 1, 1};
    }
    const QColor rgb = dialog_->currentColor().toRgb();
    if (!rgb.isValid()) {
        return std::nullopt;
    }
    return Color{rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

void QtColorPanel::setAction(Action action)
{
    action_ = std::move(action);
}

void QtColorPanel::setContinuous(bool continuous)
{
    continuous_ = continuous;
}

void QtColorPanel::setSwatches(const std::vector<Color>& colors)
{
    // The dialog's grid of basic colours: 6 rows, 8 columns.
    constexpr int places = 48;
    // Saved on the first call only, because after that the standard colours already hold swatches.
    if (ownBasicColors_.empty()) {
        for (int i = 0; i < places; ++i) {
            ownBasicColors_.push_back(QColorDialog::standardColor(i));
        }
    }
    for (int i = 0; i < places; ++i) {
        const auto index = static_cast<std::size_t>(i);
        // Example: three swatches fill places 0 to 2, and places 3 to 47 get the saved originals.
        QColorDialog::setStandardColor(i, index < colors.size() ? toQColor(colors[index])
                                                                : ownBasicColors_[index]);
    }
    if (dialog_) {
        dialog_->update();
        for (QWidget* child : dialog_->findChildren<QWidget*>()) {
            child->update();
        }
    }
}

void QtColorPanel::makeKeyAndOrderFront()
{
    QColorDialog& dialog = ensureDialog();
    // Only a hidden dialog records a new starting colour, so raising one that is already open
    // keeps the colour it first opened at for a later Cancel.
    if (!dialog.isVisible()) {
        openedAt_ = dialog.currentColor();
        reportedSinceOpened_ = false;
    }
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

void QtColorPanel::report()
{
    reportedSinceOpened_ = true;
    // A copy: the action may replace itself while it runs.
    if (Action action = action_) {
        action(*this);
    }
}

void QtColorPanel::closedWithoutChoice()
{
    if (!reportedSinceOpened_) {
        return;
    }
    reportedSinceOpened_ = false;
    // setColor raises settingColor_, so the change signal does not report this restore; the action
    // below reports it once, directly.
    setColor(Color{openedAt_.redF(), openedAt_.greenF(), openedAt_.blueF(), openedAt_.alphaF()});
    if (Action action = action_) {
        action(*this);
    }
}

}  // namespace qm
