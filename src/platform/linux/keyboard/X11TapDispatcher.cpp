#include "platform/linux/keyboard/X11TapDispatcher.h"

namespace qm {

namespace {

// The dispatcher whose tap callback runs on this thread, if any.
thread_local const X11TapDispatcher* callbackRunning = nullptr;

}  // namespace

bool X11TapDispatcher::dispatch(KeyEvent& event)
{
    callbackRunning = this;
    const bool swallowed = taps_->dispatch(event);
    callbackRunning = nullptr;
    return swallowed;
}

void X11TapDispatcher::performAfterEvent(std::function<void()> block)
{
    if (callbackRunning == this) {
        afterEvent_.push_back(std::move(block));
    } else {
        block();
    }
}

void X11TapDispatcher::runAfterEvent()
{
    while (!afterEvent_.empty()) {
        std::vector<std::function<void()>> blocks;
        blocks.swap(afterEvent_);
        for (auto& block : blocks) {
            block();
        }
    }
}

}  // namespace qm
