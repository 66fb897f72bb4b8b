/*
 * Shows the shortcut recorder: a record button, four modifier pills, the digit hint, and either an
 * error box or a hint line. render() redraws all of it whenever the ShortcutRecorderModel reports
 * a change, reading back the recording state, held modifiers, button title, error and hint. While
 * the model records, an application-wide event filter turns Qt key presses and releases into the
 * platform KeyEvent form. It hands each key to the model once, at the focused widget, and the
 * model's answer decides whether Qt still delivers the key. The record button only toggles
 * recording in the model.
 */
#include "settings/views/ShortcutsPage.h"

#include <QApplication>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "capture/ShortcutModifierNames.h"
#include "platform/keyboard/KeyEvent.h"
#include "platform/qt/keyboard/QtKeyModifiers.h"
#include "settings/ShortcutRecorderModel.h"
#include "settings/views/SettingsStyle.h"
#include "settings/views/ShortcutKeyIndicator.h"
#include "shell/views/ViewFonts.h"

namespace qm {
namespace {

// The modifier a modifier key itself sets; none for other keys.
Qt::KeyboardModifiers modifierOf(int key)
{
    // Meta and both Super keys all count as the Meta modifier.
    switch (key) {
    case Qt::Key_Control:
        return Qt::ControlModifier;
    case Qt::Key_Alt:
        return Qt::AltModifier;
    case Qt::Key_Shift:
        return Qt::ShiftModifier;
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
        return Qt::MetaModifier;
    default:
        return Qt::NoModifier;
    }
}

// The modifiers held once the event has happened. X reports the state from
// before each key, so a modifier's own press lacks it and its release still
// has it: taken as they come, the lit keys and the warning would trail the
// keys held by one.
Qt::KeyboardModifiers heldAfter(const QKeyEvent& key)
{
    const Qt::KeyboardModifiers own = modifierOf(key.key());
    // Pressing Shift alone arrives with no modifiers and gives Shift; releasing it arrives with
    // Shift and gives none; a non-modifier key leaves the reported set unchanged.
    return key.type() == QEvent::KeyPress ? key.modifiers() | own : key.modifiers() & ~own;
}

QString rgb(const QColor& color)
{
    // Bare "r, g, b" so render() can place it inside rgb(%1) and rgba(%1, alpha).
    return QString("%1, %2, %3").arg(color.red()).arg(color.green()).arg(color.blue());
}

}  // namespace

ShortcutsPage::ShortcutsPage(ShortcutRecorderModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    using namespace SettingsStyle;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    control_ = new QFrame;
    control_->setObjectName("shortcutControl");
    auto* content = new QVBoxLayout(control_);
    content->setContentsMargins(14, 14, 14, 14);
    content->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(plainLabel("Trigger Key Combination", ViewFonts::system(12, ViewFonts::Weight::bold)));
    header->addStretch();
    record_ = new QPushButton;
    record_->setObjectName("recordShortcut");
    record_->setFont(ViewFonts::system(11, ViewFonts::Weight::bold));
    record_->setCursor(Qt::PointingHandCursor);
    // render() later reads this effect back through graphicsEffect() to recolour it, so the button
    // must keep a drop shadow.
    auto* shadow = new QGraphicsDropShadowEffect(record_);
    shadow->setBlurRadius(8);
    shadow->setOffset(0, 2);
    record_->setGraphicsEffect(shadow);
    header->addWidget(record_);
    content->addLayout(header);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    pills->setContentsMargins(0, 4, 0, 4);
    using namespace ShortcutModifierNames;
    // Same order as the flags render() reads from the model: control, option, shift, command;
    // pills_ must hold no more than these four.
    const Name keys[] = {control, option, shift, command};
    for (std::size_t i = 0; i < pills_.size(); ++i) {
        pills_[i] = new ShortcutKeyIndicator(std::string(keys[i].symbol), std::string(keys[i].name));
        pills->addWidget(pills_[i]);
    }
    auto* digits = plainLabel("+  [1 \u2013 4]", ViewFonts::mono(14, ViewFonts::Weight::bold), textMuted());
    digits->setContentsMargins(4, 0, 0, 0);
    pills->addWidget(digits);
    pills->addStretch();
    content->addLayout(pills);

    errorBox_ = new QFrame;
    errorBox_->setObjectName("shortcutError");
    errorBox_->setStyleSheet("#shortcutError { background: rgba(255, 149, 0, 26); border: 1px solid "
                             "rgba(255, 149, 0, 46); border-radius: 6px; }");
    auto* errorRow = new QHBoxLayout(errorBox_);
    errorRow->setContentsMargins(10, 10, 10, 10);
    errorRow->setSpacing(6);
    const QColor orange(255, 149, 0);
    auto* triangle = symbol("exclamationmark.triangle.fill", orange, 12);
    triangle->setContentsMargins(0, 1, 0, 0);
    errorRow->addWidget(triangle, 0, Qt::AlignTop);
    errorText_ = plainLabel("", ViewFonts::system(10.5, ViewFonts::Weight::semibold), orange, true);
    errorRow->addWidget(errorText_, 1, Qt::AlignTop);
    content->addWidget(errorBox_);
    hint_ = plainLabel("", ViewFonts::system(10.5, ViewFonts::Weight::medium), textMuted(), true);
    content->addWidget(hint_);

    layout->addWidget(control_);
    connect(record_, &QPushButton::clicked, this, [this] { model_.toggleRecording(); });
    // Every model change redraws the whole page; the render() below draws the starting state.
    model_.onChange = [this] { render(); };
    // Installed on the application so keys reach the recorder whichever child holds focus.
    qApp->installEventFilter(this);
    render();
}

ShortcutsPage::~ShortcutsPage()
{
    // The recorder's model goes with its page, before it.
    qApp->removeEventFilter(this);
}

bool ShortcutsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) {
        return QWidget::eventFilter(watched, event);
    }
    auto* key = static_cast<QKeyEvent*>(event);
    // Returning false lets Qt deliver the key normally: auto-repeats and any key outside recording
    // never reach the model.
    if (key->isAutoRepeat() || !model_.isRecording()) {
        return false;
    }
    KeyEvent translated;
    // Any release, of a modifier or not, counts as a flags change; only a press of a non-modifier
    // key becomes a keyDown.
    const bool modifierChange =
        modifierOf(key->key()) != Qt::NoModifier || event->type() == QEvent::KeyRelease;
    translated.setType(modifierChange ? KeyEventType::flagsChanged : KeyEventType::keyDown);
    // The numeric-pad flag is always cleared before the model sees the flags.
    translated.setFlags(QtKeyModifiers::flags(heldAfter(*key)) & ~KeyEventFlags::numericPad);
    // Qt delivers one key event to several objects on its way; judge it once.
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched) != QApplication::focusWidget()) {
        return false;
    }
    // True consumes the key, so a key the model takes does not also reach the focused widget.
    return model_.handleEvent(translated);
}

void ShortcutsPage::render()
{
    using namespace SettingsStyle;
    const bool recording = model_.isRecording();
    const QString gold = rgb(brandGold());
    // Red border while recording, a faint grey one otherwise; the model is read afresh on each
    // call.
    control_->setStyleSheet(QString("#shortcutControl { background: rgba(246, 246, 246, 102); border-radius: "
                                    "10px; border: 1px solid %1; }")
                                .arg(recording ? "rgba(255, 59, 48, 128)" : "rgba(0, 0, 0, 20)"));
    record_->setText(QString::fromStdString(model_.recordButtonTitle()));
    record_->setStyleSheet(
        recording
            ? QString("#recordShortcut { color: white; background: rgb(255, 59, 48); border: none; "
                      "border-radius: 6px; padding: 5px 12px; }")
            : QString("#recordShortcut { color: black; border: none; border-radius: 6px; padding: 5px 12px;"
                      " background: qlineargradient(x1: 0, y1: 0, x2: 0, y2: 1, stop: 0 rgb(%1),"
                      " stop: 1 rgba(%1, 217)); }")
                  .arg(gold));
    // The cast relies on the constructor having installed a QGraphicsDropShadowEffect on record_.
    static_cast<QGraphicsDropShadowEffect*>(record_->graphicsEffect())
        ->setColor(recording ? QColor(255, 59, 48, 77)
                             : QColor(brandGold().red(), brandGold().green(), brandGold().blue(), 51));
    const auto& held = model_.modifiers();
    const bool active[] = {held.control, held.option, held.shift, held.command};
    for (std::size_t i = 0; i < pills_.size(); ++i) {
        // Only pills whose state differs from the model's are touched.
        if (pills_[i]->isActive() != active[i]) {
            pills_[i]->setActive(active[i]);
        }
    }
    const auto& error = model_.errorMessage();
    // Error box and hint exclude each other: with an error the hint hides; without one the box
    // hides and its text is emptied.
    errorBox_->setVisible(error.has_value());
    hint_->setVisible(!error.has_value());
    errorText_->setText(QString::fromStdString(error.value_or("")));
    hint_->setText(QString::fromStdString(model_.hintText()));
}

}  // namespace qm
