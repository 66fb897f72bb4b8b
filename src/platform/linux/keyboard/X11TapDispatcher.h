#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/linux/keyboard/X11TapList.h"

namespace qm {

// Hands a key to the taps on the X thread and holds back, until the key has
// been answered, the work their callbacks ask to run after it
// (EventTapFactory::performAfterEvent): a wake of another thread or a call
// out must not delay the grabbed key the taps are answering.
class X11TapDispatcher {
public:
    explicit X11TapDispatcher(X11TapList::Courier toXThread)
        : taps_(std::make_shared<X11TapList>(std::move(toXThread)))
    {
    }

    // Shared with the taps made from it, which may outlive the keyboard.
    const std::shared_ptr<X11TapList>& taps() const { return taps_; }

    // X thread: true when a tap swallowed `event`.
    bool dispatch(KeyEvent& event);
    // Any thread: held back when a callback of these taps is running on this
    // thread, run now otherwise.
    void performAfterEvent(std::function<void()> block);
    // X thread, once the key is answered: runs what was held back, and what
    // that asked for in turn.
    void runAfterEvent();

private:
    std::shared_ptr<X11TapList> taps_;
    std::vector<std::function<void()>> afterEvent_;  // X thread only
};

}  // namespace qm
