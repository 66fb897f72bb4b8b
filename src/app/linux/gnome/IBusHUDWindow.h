#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/linux/ibus/IBusCaretPopup.h"
#include "platform/runtime/AliveToken.h"
#include "platform/runtime/MainLoop.h"
#include "shell/HUDWindow.h"

namespace qm {

// The HUD on GNOME Wayland. The compositor gives every new window of ours the
// focus, so a HUD window would take the keys from the field the person goes
// on typing in: the message shows in the input method's popup at the caret
// instead, for as long as the HUD would be up, the character of the symbol
// the HUD window would draw before it (IBusHUDSymbol). The popup has no
// alpha: it is there from orderFront() until orderOut(). Main thread.
class IBusHUDWindow final : public HUDWindow {
public:
    // What to draw at the caret; nothing hides the popup.
    using PopupSink = std::function<void(std::optional<IBusCaretPopup>)>;

    IBusHUDWindow(MainLoop& mainLoop, PopupSink popup);

    void setContent(const HUDView& view) override;
    void setFrame(const Rect& frame) override { frame_ = frame; }
    Rect frame() const override { return frame_; }
    void setAlpha(double alpha) override { alpha_ = alpha; }
    double alpha() const override { return alpha_; }
    void orderFront() override;
    void orderOut() override;
    bool isVisible() const override { return visible_; }
    void animateAlpha(double target, double seconds, std::function<void()> completion) override;

private:
    MainLoop& mainLoop_;
    PopupSink popup_;
    std::string message_;
    // The symbol's character, by the message (nothing for an unknown symbol).
    std::string glyph_;
    Rect frame_;
    double alpha_ = 1.0;
    bool visible_ = false;
    ScheduledTask animation_;
    AliveToken alive_;
};

}  // namespace qm
