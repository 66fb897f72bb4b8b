#include "app/linux/gnome/IBusHUDWindow.h"

#include "base/Text.h"

namespace qm {

IBusHUDWindow::IBusHUDWindow(MainLoop& mainLoop, PopupSink popup)
    : mainLoop_(mainLoop), popup_(std::move(popup))
{
}

void IBusHUDWindow::setContent(const HUDView& view)
{
    message_ = view.message;
    if (visible_) {
        orderFront();
    }
}

void IBusHUDWindow::orderFront()
{
    visible_ = true;
    popup_(IBusCaretPopup{.line = u"✓ " + text::toUtf16(message_), .rows = {}, .selectedRow = std::nullopt});
}

void IBusHUDWindow::orderOut()
{
    animation_.cancel();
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
    animation_ = mainLoop_.postAfter(seconds, alive_.guard([completion = std::move(completion)] {
        if (completion) {
            completion();
        }
    }));
}

}  // namespace qm
