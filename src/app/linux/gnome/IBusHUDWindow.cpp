/*
 * Keeps the HUD's message and symbol character and turns them into a one-line caret popup:
 * setContent stores them and redraws only while visible, orderFront sends the line, orderOut hides
 * it, and animateAlpha just waits out the animation's time before its completion.
 */
#include "app/linux/gnome/IBusHUDWindow.h"

#include "app/linux/gnome/IBusHUDSymbol.h"
#include "base/Text.h"

namespace qm {

IBusHUDWindow::IBusHUDWindow(MainLoop& mainLoop, PopupSink popup)
    : mainLoop_(mainLoop), popup_(std::move(popup))
{
}

void IBusHUDWindow::setContent(const HUDView& view)
{
    message_ = view.message;
    glyph_ = IBusHUDSymbol::glyph(view.resolvedImageName());
    if (visible_) {
        orderFront();
    }
}

void IBusHUDWindow::orderFront()
{
    visible_ = true;
    IBusCaretPopup popup;
    // The glyph, one space, then the message; with no glyph, the message alone.
    popup.line = text::toUtf16(glyph_.empty() ? message_ : glyph_ + " " + message_);
    popup_(std::move(popup));
}

void IBusHUDWindow::orderOut()
{
    animation_.cancel();
    // A hidden HUD sends nothing, but any pending animation completion is still cancelled first.
    if (!visible_) {
        return;
    }
    visible_ = false;
    popup_(std::nullopt);
}

void IBusHUDWindow::animateAlpha(double target, double seconds, std::function<void()> completion)
{
    // Nothing fades: the popup stays as it is for the animation's time.
    animation_.cancel();
    alpha_ = target;
    // The completion runs through alive_'s guard; a later animateAlpha or orderOut cancels it.
    animation_ = mainLoop_.postAfter(seconds, alive_.guard([completion = std::move(completion)] {
        if (completion) {
            completion();
        }
    }));
}

}  // namespace qm
