/*
 * Builds the overlay's content once: an error box, a confirmed-target header or a banner header, a
 * message field under a placeholder, a calc-result line and a set of picker rows, stacked top to
 * bottom. render() then shows, hides and fills these widgets from a CaptureOverlayViewModel made
 * from the target name, the router's capture state and the defaults. render() runs at
 * construction, from setTargetName, and whenever the router's capture mode notifies its observer.
 * Edits flow the other way: the field's textChanged reaches messageEdited, which hands the text to
 * the capture mode and posts "UpdateCapturePanelSize" so the panel refits. An event filter on the
 * field feeds the router's key backlog in before each key the field receives.
 */
#include "capture/views/CaptureOverlayView.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

#include "capture/CaptureTriggerTransition.h"
#include "capture/views/CaptureTextEdit.h"
#include "capture/views/RoundedBox.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runtime/MainLoop.h"
#include "shell/views/PlainTextLabel.h"
#include "shell/views/SymbolIcon.h"
#include "shell/views/ViewFonts.h"

namespace qm {

namespace {

// The same name the panel widget observes; posting it from messageEdited or showEvent makes the
// panel re-measure this view and re-place itself.
constexpr const char* kUpdatePanelSizeProperty = "UpdateCapturePanelSize";

// A key-down the event tap counted when it let it through to this window:
// modifiers reach the tap as changes of flags, and a repeat is left out so
// that no key counts twice.
bool isKeyDownOfItsOwn(const QKeyEvent& event)
{
    // Modifier and lock keys return false whatever their repeat state; for any other key an
    // auto-repeat returns false, so only the first press of a held key counts.
    switch (event.key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return false;
    default:
        return !event.isAutoRepeat();
    }
}

// The named colours on the overlay's dark translucent material.
QColor withOpacity(QColor colour, qreal opacity)
{
    // Scales the colour's existing alpha instead of replacing it: kSecondary has alpha 153/255 =
    // 0.6, so opacity 0.5 gives about 0.3.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}
const QColor kPrimary(255, 255, 255, 230);
const QColor kSecondary(235, 235, 245, 153);
const QColor kWhite(255, 255, 255);
const QColor kRed(255, 69, 58);
const QColor kBlue(10, 132, 255);

using Weight = ViewFonts::Weight;

QFont mono(qreal points, Weight weight = Weight::regular, bool italic = false)
{
    return ViewFonts::mono(points, weight, italic);
}

// Everything these labels show may come from the user or a server.
QLabel* label(const QFont& font, const QColor& colour, QWidget* parent)
{
    return new PlainTextLabel(font, colour, parent);
}

// Rewrites the palette only when the colour differs, so a render with the same selection does not
// restyle the label.
void setColour(QLabel& target, const QColor& colour)
{
    QPalette colours = target.palette();
    if (colours.color(QPalette::WindowText) != colour) {
        colours.setColor(QPalette::WindowText, colour);
        target.setPalette(colours);
    }
}

// The same for text: an equal string leaves the label alone, so repeated renders do not reset it.
void setText(QLabel& target, const std::string& text)
{
    const QString value = QString::fromStdString(text);
    if (target.text() != value) {
        target.setText(value);
    }
}

QLabel* iconLabel(std::string_view symbol, const QColor& colour, int size, QWidget* parent)
{
    auto* icon = new QLabel(parent);
    icon->setTextFormat(Qt::PlainText);
    // Draws the symbol at the parent's device pixel ratio so it matches the screen's density;
    // without a parent the ratio is 1.0.
    icon->setPixmap(SymbolIcon::pixmap(symbol, colour, size, parent ? parent->devicePixelRatioF() : 1.0));
    icon->setFixedSize(size, size);
    return icon;
}

}  // namespace

// The widgets of one picker row, built once; applyPickerRows only toggles their visibility, text
// and colours. The three icons share one 14-wide cell, and at most one of them is shown.
struct CaptureOverlayView::PickerRowWidgets {
    RoundedBox* row = nullptr;
    QLabel* channelIcon = nullptr;
    QLabel* personIcon = nullptr;
    QLabel* otherIcon = nullptr;
    QLabel* name = nullptr;
    QLabel* selectHint = nullptr;
};

CaptureOverlayView::CaptureOverlayView(MainLoop& mainLoop, CaptureRouterController& router,
                                       NotificationCenter& center, const UserDefaults& defaults,
                                       QWidget* parent)
    : QWidget(parent), mainLoop_(mainLoop), router_(router), center_(center), defaults_(defaults),
      commands_(
          router, center, [&router] { router.commit().commitCapture(); },
          [&router] { router.captureMode().cancel(); })
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(10, 10, 10, 10);
    root->setSpacing(0);
    // The build order is the vertical order in the root layout; the closing stretch keeps
    // everything packed at the top when the panel is taller.
    buildConfigError();
    buildHeader();
    buildMessageBox();
    calcLine_ = label(mono(12, Weight::medium), kSecondary, this);
    calcLine_->setContentsMargins(4, 6, 4, 0);
    root->addWidget(calcLine_);
    buildPickerList();
    root->addStretch(1);
    // The observer is wrapped in alive_.guard like the other deferred callbacks, and the
    // destructor removes it from the capture mode again.
    observer_ = router_.captureMode().addObserver(alive_.guard([this] { render(); }));
    render();
}

CaptureOverlayView::~CaptureOverlayView()
{
    router_.captureMode().removeObserver(observer_);
}

void CaptureOverlayView::buildConfigError()
{
    // Shown instead of the message box when the model carries a configuration error.
    configError_ = new RoundedBox(withOpacity(kRed, 0.1), 6, this);
    auto* row = new QHBoxLayout(configError_);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    row->addWidget(iconLabel("exclamationmark.triangle.fill", kRed, 14, configError_), 0, Qt::AlignTop);
    configErrorText_ = label(mono(11, Weight::semibold), kRed, configError_);
    configErrorText_->setWordWrap(true);
    row->addWidget(configErrorText_, 1, Qt::AlignTop);
    layout()->addWidget(configError_);
}

void CaptureOverlayView::buildHeader()
{
    // The confirmed conversation: "TO" badge, the name, "esc to undo".
    auto* confirmedSlot = new QWidget(this);
    // The slot's 8-point bottom margin spaces the header from the message box; applyHeader hides
    // the slot, not the box, so the margin goes away with it.
    auto* confirmedOuter = new QVBoxLayout(confirmedSlot);
    confirmedOuter->setContentsMargins(0, 0, 0, 8);
    confirmedHeader_ = new RoundedBox(withOpacity(kSecondary, 0.08), 6, confirmedSlot);
    confirmedOuter->addWidget(confirmedHeader_);
    auto* confirmedRow = new QHBoxLayout(confirmedHeader_);
    confirmedRow->setContentsMargins(8, 6, 8, 6);
    confirmedRow->setSpacing(6);
    auto* badge = new RoundedBox(withOpacity(kWhite, 0.12), 3, confirmedHeader_);
    auto* badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(5, 2, 5, 2);
    auto* badgeText = label(mono(9, Weight::bold), withOpacity(kWhite, 0.6), badge);
    badgeText->setText(QStringLiteral("TO"));
    badgeRow->addWidget(badgeText);
    confirmedRow->addWidget(badge);
    confirmedName_ = label(mono(11, Weight::bold), kPrimary, confirmedHeader_);
    // An Ignored horizontal policy lets a long name shrink below its text width instead of
    // widening the panel.
    confirmedName_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    confirmedRow->addWidget(confirmedName_, 1);
    auto* undo = label(mono(9), withOpacity(kSecondary, 0.7), confirmedHeader_);
    undo->setText(QStringLiteral("esc to undo"));
    confirmedRow->addWidget(undo);
    layout()->addWidget(confirmedSlot);

    // The Slack heading and the targets' banners.
    bannerHeader_ = new QWidget(this);
    auto* bannerRow = new QHBoxLayout(bannerHeader_);
    bannerRow->setContentsMargins(0, 0, 0, 6);
    bannerTitle_ = label(mono(10, Weight::bold), kSecondary, bannerHeader_);
    bannerRow->setSpacing(8);
    bannerRow->addWidget(bannerTitle_, 0, Qt::AlignVCenter);
    // The subtitle takes the rest of the row, right-aligned, two lines at most.
    bannerSubtitle_ = label(mono(9), withOpacity(kSecondary, 0.7), bannerHeader_);
    bannerSubtitle_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    bannerSubtitle_->setWordWrap(true);
    // The subtitle is capped at two line heights, so wrapped text past the second line is cut.
    bannerSubtitle_->setMaximumHeight(QFontMetrics(bannerSubtitle_->font()).lineSpacing() * 2);
    bannerSubtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bannerRow->addWidget(bannerSubtitle_, 1, Qt::AlignVCenter);
    layout()->addWidget(bannerHeader_);
}

void CaptureOverlayView::buildMessageBox()
{
    messageBox_ = new RoundedBox(withOpacity(kSecondary, 0.06), 4, this);
    // Room for 60 to 120 points of field plus the 6-point margins above and below; the field
    // itself is fixed at 60.
    messageBox_->setMinimumHeight(60 + 12);
    messageBox_->setMaximumHeight(120 + 12);
    auto* stack = new QGridLayout(messageBox_);
    stack->setContentsMargins(6, 6, 6, 6);
    messageField_ = new CaptureTextEdit(commands_, messageBox_);
    messageField_->setFixedHeight(60);
    // Field and placeholder share grid cell 0,0; raising the placeholder draws it on top, and it
    // lets mouse events through so clicks land on the field.
    stack->addWidget(messageField_, 0, 0);
    placeholder_ = label(mono(13, Weight::regular, true), withOpacity(kSecondary, 0.5), messageBox_);
    placeholder_->setContentsMargins(4, 4, 0, 0);
    placeholder_->setWordWrap(true);
    placeholder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    placeholder_->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    stack->addWidget(placeholder_, 0, 0);
    placeholder_->raise();
    layout()->addWidget(messageBox_);

    // textChanged also fires for setPlainText in applyMessage; messageEdited drops those through
    // applyingModel_.
    QObject::connect(messageField_, &QPlainTextEdit::textChanged, this, [this] { messageEdited(); });
    // Lets eventFilter see the field's key presses before the field handles them.
    messageField_->installEventFilter(this);
}

void CaptureOverlayView::buildPickerList()
{
    pickerList_ = new QWidget(this);
    auto* rows = new QVBoxLayout(pickerList_);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setSpacing(1);
    // One widget set per slot of pickerRows_, made up front; for N model rows applyPickerRows
    // shows the first N slots and hides the rest, and model rows beyond the slots are not
    // displayed.
    for (auto& widgets : pickerRows_) {
        widgets = std::make_unique<PickerRowWidgets>();
        widgets->row = new RoundedBox(Qt::transparent, 4, pickerList_);
        auto* row = new QHBoxLayout(widgets->row);
        row->setContentsMargins(8, 6, 8, 6);
        row->setSpacing(8);
        auto* iconCell = new QWidget(widgets->row);
        iconCell->setFixedWidth(14);
        auto* cell = new QHBoxLayout(iconCell);
        cell->setContentsMargins(0, 0, 0, 0);
        widgets->channelIcon = label(mono(12, Weight::bold), withOpacity(kBlue, 0.8), iconCell);
        widgets->channelIcon->setText(QStringLiteral("#"));
        widgets->personIcon = iconLabel("person.fill", kSecondary, 12, iconCell);
        widgets->otherIcon = iconLabel("gearshape.fill", kSecondary, 12, iconCell);
        for (QLabel* icon : {widgets->channelIcon, widgets->personIcon, widgets->otherIcon}) {
            cell->addWidget(icon, 0, Qt::AlignCenter);
        }
        row->addWidget(iconCell);
        widgets->name = label(mono(12), kPrimary, widgets->row);
        widgets->name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(widgets->name, 1);
        widgets->selectHint = label(mono(9), withOpacity(kWhite, 0.8), widgets->row);
        widgets->selectHint->setText(QStringLiteral("\u21B5 select"));
        row->addWidget(widgets->selectHint);
        rows->addWidget(widgets->row);
    }
    layout()->addWidget(pickerList_);
}

void CaptureOverlayView::setTargetName(const std::string& targetName)
{
    targetName_ = targetName;
    render();
    // A new capture: what was typed in the last one is not undoable here.
    messageField_->document()->clearUndoRedoStacks();
}

void CaptureOverlayView::render()
{
    // The model is rebuilt whole each time; the apply steps below then write only what differs
    // from what is shown.
    model_ = CaptureOverlayViewModel::make(targetName_, router_.captureMode().captureState(), defaults_);
    const bool error = model_.configErrorMessage.has_value();
    configError_->setVisible(error);
    if (error) {
        setText(*configErrorText_, *model_.configErrorMessage);
    }
    applyHeader();
    // An error takes the message box's place; applyMessage hides the placeholder in that case too.
    messageBox_->setVisible(!error);
    applyMessage();
    calcLine_->setVisible(model_.calcResultLine.has_value());
    if (model_.calcResultLine) {
        setText(*calcLine_, *model_.calcResultLine);
    }
    applyPickerRows();
    // Every render asks for focus, but scheduleFocusGrab merges repeated requests into one posted
    // grab.
    scheduleFocusGrab();
}

void CaptureOverlayView::applyHeader()
{
    using Kind = CaptureOverlayViewModel::Header::Kind;
    const auto& header = model_.header;
    // The header's parent is the slot built in buildHeader, the widget that carries the margin.
    auto* confirmedSlot = static_cast<QWidget*>(confirmedHeader_->parentWidget());
    confirmedSlot->setVisible(header && header->kind == Kind::confirmedTarget);
    bannerHeader_->setVisible(header && header->kind == Kind::banner);
    if (!header) {
        return;
    }
    if (header->kind == Kind::confirmedTarget) {
        setText(*confirmedName_, header->title);
    } else {
        setText(*bannerTitle_, header->title);
        setText(*bannerSubtitle_, header->subtitle);
    }
}

void CaptureOverlayView::applyMessage()
{
    placeholder_->setVisible(model_.placeholder.has_value() && !model_.configErrorMessage);
    if (model_.placeholder) {
        setText(*placeholder_, *model_.placeholder);
    }
    const QString text = QString::fromStdString(model_.messageText);
    // A value already shown is not written again (the caret and undo stay).
    if (messageField_->toPlainText() != text) {
        // The flag brackets setPlainText so its textChanged is not taken as the person's edit; the
        // caret then goes to the end of the text.
        applyingModel_ = true;
        messageField_->setPlainText(text);
        messageField_->moveCursor(QTextCursor::End);
        applyingModel_ = false;
    }
}

void CaptureOverlayView::applyPickerRows()
{
    using Icon = CaptureOverlayViewModel::PickerRow::Icon;
    pickerList_->setVisible(!model_.pickerRows.empty());
    for (std::size_t index = 0; index < pickerRows_.size(); ++index) {
        PickerRowWidgets& widgets = *pickerRows_[index];
        const bool shown = index < model_.pickerRows.size();
        widgets.row->setVisible(shown);
        if (!shown) {
            continue;
        }
        const auto& row = model_.pickerRows[index];
        widgets.channelIcon->setVisible(row.icon == Icon::channel);
        widgets.personIcon->setVisible(row.icon == Icon::person);
        widgets.otherIcon->setVisible(row.icon == Icon::other);
        setText(*widgets.name, row.option.displayName);
        // The selected row gets white text on a blue fill plus the select hint; the others go back
        // to primary text on a transparent fill.
        setColour(*widgets.name, row.selected ? kWhite : kPrimary);
        widgets.selectHint->setVisible(row.selected);
        widgets.row->setFill(row.selected ? withOpacity(kBlue, 0.6) : QColor(Qt::transparent));
    }
}

void CaptureOverlayView::messageEdited()
{
    if (applyingModel_) {
        return;
    }
    const std::string text = messageField_->toPlainText().toStdString();
    // Text equal to the capture mode's current input is not sent back, so only real differences
    // reach setMessageInput and handleMessageInputChange.
    if (text == router_.captureMode().messageInput()) {
        return;
    }
    // The input is stored before the change handler runs with the same text; the size post comes
    // last, as the new text may change the content's height.
    router_.captureMode().setMessageInput(text);
    router_.captureMode().handleMessageInputChange(text);
    postSizeUpdate();
}

bool CaptureOverlayView::eventFilter(QObject* watched, QEvent* event)
{
    // Keys the event tap held while the overlay opened reach the router through
    // the main loop, and may still be on their way when the window system
    // already brings the next keys here: they go in first.
    if (watched == messageField_ &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::InputMethod)) {
        router_.applyKeyBacklog();
        // And the other way round: a key held after this one, while the
        // window system was still bringing this one, waits for it (the main
        // loop may run its hand-over first); it goes in once this one is in.
        if (event->type() == QEvent::KeyPress && isKeyDownOfItsOwn(*static_cast<QKeyEvent*>(event)) &&
            router_.triggerTransition().keyBacklog().liveKeyArrived()) {
            mainLoop_.post(alive_.guard([this] { router_.applyKeyBacklog(); }));
        }
    }
    // The base result is returned, so after the backlog the key itself still goes to the field.
    return QWidget::eventFilter(watched, event);
}

void CaptureOverlayView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Each show posts a size update, so the panel refits to the content rendered while the view
    // was hidden.
    postSizeUpdate();
}

void CaptureOverlayView::postSizeUpdate()
{
    center_.post(kUpdatePanelSizeProperty);
}

void CaptureOverlayView::scheduleFocusGrab()
{
    // After the view is in its window: on the next turn of the main loop.
    if (focusGrabScheduled_) {
        return;
    }
    // Cleared inside the posted task, so a request after it has run schedules a fresh grab.
    focusGrabScheduled_ = true;
    mainLoop_.post(alive_.guard([this] {
        focusGrabScheduled_ = false;
        QWidget* panel = window();
        // Focus moves only while capture is active, the panel window is visible, the message box
        // is not hidden by an error, and the field lacks focus.
        if (router_.captureMode().isCaptureModeActive() && panel && panel->isVisible() &&
            messageBox_->isVisible() && !messageField_->hasFocus()) {
            messageField_->setFocus(Qt::OtherFocusReason);
        }
    }));
}

}  // namespace qm
