/*
 * Implements the suggestion panel window. The constructor styles it as a non-activating panel that
 * takes clicks, puts a SuggestionViewWidget over the view model, and chains their handlers so new
 * content renders and then refits the window. show places the panel from the caret and any offset
 * saved for the frontmost application, hide fades it out, and a background drag moves it and saves
 * the new offset. Moves the code makes itself set isProgrammaticPositioning_, so panelDidMove does
 * not save them. Notifications may arrive on any thread; they are run on the main loop and skipped
 * once the panel is gone.
 */
#include "suggestions/views/OverlayPanelWidget.h"

#include <fmt/format.h>

#include <QMouseEvent>
#include <QVBoxLayout>

#include "base/Log.h"
#include "platform/display/Screens.h"
#include "platform/qt/display/QtPanelStyle.h"
#include "platform/qt/display/QtScreenGeometry.h"
#include "platform/qt/display/QtWindowFade.h"
#include "platform/runtime/MainLoop.h"
#include "platform/workspace/Workspace.h"
#include "suggestions/OverlayPanelPlacement.h"
#include "suggestions/SuggestionNotifications.h"
#include "suggestions/SuggestionShortcutText.h"
#include "suggestions/views/SuggestionViewWidget.h"

namespace qm {

OverlayPanelWidget::OverlayPanelWidget(MainLoop& mainLoop, NotificationCenter& center, UserDefaults& defaults,
                                       const Screens& screens, const Workspace& workspace,
                                       AIPromptServices ai)
    : mainLoop_(mainLoop), center_(center), defaults_(defaults), screens_(screens), workspace_(workspace),
      offsets_(defaults), model_(mainLoop, center, defaults, std::move(ai)), fade_(*this, mainLoop)
{
    setObjectName(QStringLiteral("QuillmarkerSuggestionPanel"));
    QtPanelStyle::apply(*this, QtPanelStyle::Activation::nonActivating, QtPanelStyle::Clicks::received);
    // A starting frame, kept until the first show places the panel.
    setScreenFrame(OverlayPanelPlacement::initialFrame);

    auto* content = new QVBoxLayout(this);
    content->setContentsMargins(0, 0, 0, 0);
    // The panel sets its own size from the content's (updatePanelSize).
    content->setSizeConstraint(QLayout::SetNoConstraint);
    view_ = new SuggestionViewWidget(model_, this);
    content->addWidget(view_);
    // The chain: a change of the model's content renders the view, and the view's content handler
    // then refits the panel through updatePanelSize.
    model_.setChangeHandler([this] { view_->render(); });
    view_->setContentHandler([this] { updatePanelSize(); });

    observe(SuggestionNotifications::popupOrientationChanged, [this] { updatePanelSize(); });
    observe(SuggestionNotifications::resetPanelPosition, [this] { resetPositionNotificationReceived(); });
}

OverlayPanelWidget::~OverlayPanelWidget()
{
    // The observers are removed first, so no notification reaches a panel being torn down.
    // Clearing the change handler stops the model from calling into the view during the rest of
    // the teardown.
    for (const auto& token : observers_) {
        center_.removeObserver(token);
    }
    model_.setChangeHandler(nullptr);
}

void OverlayPanelWidget::observe(const char* name, std::function<void()> handler)
{
    observers_.push_back(center_.addObserver(
        name, nullptr, [this, watch = alive_.watch(), handler = std::move(handler)](const Notification&) {
            // On the main thread the handler runs at once. From another thread it is posted to the
            // main loop and runs only if the watch taken from alive_ still tests true when the
            // post runs.
            if (mainLoop_.isMainThread()) {
                handler();
                return;
            }
            mainLoop_.post([watch, handler] {
                if (watch) {
                    handler();
                }
            });
        }));
}

// Converts between Qt's widget geometry and the screen coordinates OverlayPanelPlacement works in.
Rect OverlayPanelWidget::screenFrame() const
{
    return QtScreenGeometry::toScreen(QRectF(geometry()));
}

void OverlayPanelWidget::setScreenFrame(const Rect& frame)
{
    // toAlignedRect rounds the frame out to whole pixels.
    setGeometry(QtScreenGeometry::fromScreen(frame).toAlignedRect());
}

std::optional<std::string> OverlayPanelWidget::frontmostBundleId() const
{
    const auto application = workspace_.frontmostApplication();
    // With no frontmost application there is no bundle id, so no saved offset is read, written or
    // cleared.
    if (!application) {
        return std::nullopt;
    }
    return application->bundleIdentifier;
}

void OverlayPanelWidget::setSuggestions(std::vector<SuggestionModel> suggestions, int activeIndex,
                                        SelectionHandler selectionHandler)
{
    // Rendering the new list refits the panel.
    model_.setContent(std::move(suggestions), activeIndex, SuggestionShortcutText::modifierText(defaults_),
                      std::move(selectionHandler));
}

void OverlayPanelWidget::updatePanelSize()
{
    // Resizing is the code's own move, so panelDidMove must not save it as the user's offset.
    isProgrammaticPositioning_ = true;
    // Activating the layout first makes sizeHint reflect the content just rendered.
    if (QLayout* content = view_->layout()) {
        content->activate();
    }
    const QSize hint = view_->sizeHint();
    // Content whose height depends on its width is measured at the hinted width.
    const int fittingHeight =
        view_->hasHeightForWidth() ? view_->heightForWidth(hint.width()) : hint.height();
    const Size size = OverlayPanelPlacement::fittedSize(
        {static_cast<double>(hint.width()), static_cast<double>(fittingHeight)}, model_.isHorizontal());
    // Only the size changes. keepingTopEdge holds the top edge in place, so the panel grows or
    // shrinks downward.
    setScreenFrame(OverlayPanelPlacement::keepingTopEdge(screenFrame(), size));
    isProgrammaticPositioning_ = false;
}

void OverlayPanelWidget::show(const Rect& caret)
{
    const auto screens = screens_.screens();
    // The caret as placed on the screens. It is kept for panelDidMove and the position reset,
    // which both measure from it.
    const Rect caretRect = OverlayPanelPlacement::caretOnScreen(caret, screens);
    currentCaretRect_ = caretRect;
    isProgrammaticPositioning_ = true;

    const Rect frame = screenFrame();
    const auto bundleId = frontmostBundleId();
    // An offset is looked up only when the frontmost application has a bundle id; otherwise
    // showOrigin gets none.
    const auto savedOffset = bundleId ? offsets_.offsetFor(*bundleId) : std::nullopt;
    const auto placement =
        OverlayPanelPlacement::showOrigin(caretRect, frame.size, savedOffset, screens, screens_.mainScreen());

    Log::print(
        fmt::format("🔍 PredictiveOverlay: Caret CarbonRect: (x: {:.1f}, y: {:.1f}, w: {:.1f}, h: {:.1f})",
                    caret.x(), caret.y(), caret.width(), caret.height()));
    Log::print(
        fmt::format("🔍 PredictiveOverlay: Caret AppKitRect: (x: {:.1f}, y: {:.1f}, w: {:.1f}, h: {:.1f})",
                    caretRect.x(), caretRect.y(), caretRect.width(), caretRect.height()));
    Log::print(fmt::format(
        "🔍 PredictiveOverlay: Final calculated panel origin: (x: {:.1f}, y: {:.1f}), hasCustomOffset: {}",
        placement.origin.x, placement.origin.y, placement.hasCustomOffset ? 1 : 0));

    // Only the origin moves here; the size stays what updatePanelSize last set.
    setScreenFrame(Rect(placement.origin, frame.size));
    // Clicks are taken again, since hide turned them off.
    QtPanelStyle::setIgnoresMouseEvents(*this, false);
    QWidget::show();
    raise();
    fade_.fadeIn(fadeInDuration);
    // The flag is cleared only after the show, raise and fade, so none of these moves counts as
    // the user's.
    isProgrammaticPositioning_ = false;
}

void OverlayPanelWidget::hide()
{
    // A fading panel lets clicks through. Ending an unfinished drag keeps later mouse moves from
    // moving the panel.
    QtPanelStyle::setIgnoresMouseEvents(*this, true);
    dragStart_.reset();
    fade_.fadeOutAndHide(fadeOutDuration);
}

void OverlayPanelWidget::panelDidMove()
{
    // Nothing is saved for moves the code makes, before the first show (when no caret is known
    // yet), or when there is no frontmost bundle id.
    if (isProgrammaticPositioning_ || !currentCaretRect_) {
        return;
    }
    const auto bundleId = frontmostBundleId();
    if (!bundleId) {
        return;
    }
    // The offset is the panel's origin relative to the caret of the last show, so in that
    // application the panel follows the caret to new places.
    const Point offset = OverlayPanelPlacement::offsetFromCaret(screenFrame().origin, *currentCaretRect_);
    offsets_.save(*bundleId, offset);
    Log::print(fmt::format("🔍 Saved custom offset relative to caret for {}: (x: {:.1f}, y: {:.1f})",
                           *bundleId, offset.x, offset.y));
}

void OverlayPanelWidget::resetPositionNotificationReceived()
{
    const auto bundleId = frontmostBundleId();
    if (!bundleId) {
        return;
    }
    // The saved offset is forgotten even if the panel was never shown; the panel moves back only
    // when a caret is known.
    offsets_.clear(*bundleId);
    Log::print(fmt::format("🔍 Cleared custom offset for {}", *bundleId));
    if (!currentCaretRect_) {
        return;
    }
    isProgrammaticPositioning_ = true;
    const Rect frame = screenFrame();
    const Point origin = OverlayPanelPlacement::resetOrigin(*currentCaretRect_, frame.size,
                                                            screens_.screens(), screens_.mainScreen());
    setScreenFrame(Rect(origin, frame.size));
    isProgrammaticPositioning_ = false;
}

// Alpha 235 of 255 leaves the body about 8% see-through, and the outline is amber at 15% alpha.
void OverlayPanelWidget::paintEvent(QPaintEvent*)
{
    // The heads-up material, approximated: dark and slightly see-through.
    QtPanelStyle::paintBody(*this, cornerRadius, QColor(30, 30, 32, 235),
                            QColor::fromRgbF(0.95f, 0.76f, 0.41f, 0.15f));
}

void OverlayPanelWidget::mousePressEvent(QMouseEvent* event)
{
    // Only the left button drags; other buttons go on to QWidget.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The background moves the panel; the chips and buttons take their own clicks.
    dragStart_ = event->globalPosition();
    // The press's global position and the widget's position together anchor the drag.
    frameAtDragStart_ = pos();
    event->accept();
}

void OverlayPanelWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!dragStart_) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // The panel keeps the mouse's displacement from the press. Example: from a widget position of
    // (100, 200), a mouse moved by (15, −5) puts the panel at (115, 195). Each move saves the
    // offset again.
    move(frameAtDragStart_ + (event->globalPosition() - *dragStart_).toPoint());
    panelDidMove();
    event->accept();
}

void OverlayPanelWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Any button's release ends the drag.
    dragStart_.reset();
    QWidget::mouseReleaseEvent(event);
}

}  // namespace qm
