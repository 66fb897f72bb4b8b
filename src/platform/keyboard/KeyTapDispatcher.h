#pragma once

#include <functional>
#include <memory>

#include "platform/keyboard/AfterKeyWork.h"
#include "platform/keyboard/KeyTapChain.h"

namespace qm {

// A keyboard's taps on the thread that answers its keys one at a time (the X
// keyboard's, the input method engine's): hands a key to them and holds back,
// until the key has been answered, the work their callbacks ask to run after
// it (EventTapFactory::performAfterEvent).
class KeyTapDispatcher {
public:
    // `wake` asks the dispatching thread to take up a change of the taps
    // (KeyTapChain): it runs applyChanges() there.
    explicit KeyTapDispatcher(KeyTapChain::Wake wake)
        : taps_(std::make_shared<KeyTapChain>(std::move(wake))), afterKey_(this)
    {
    }
    KeyTapDispatcher(const KeyTapDispatcher&) = delete;
    KeyTapDispatcher& operator=(const KeyTapDispatcher&) = delete;

    // Shared with the taps made from it, which may outlive the keyboard.
    const std::shared_ptr<KeyTapChain>& taps() const { return taps_; }

    // Dispatching thread: true when a tap swallowed `event`.
    bool dispatch(KeyEvent& event)
    {
        AfterKeyWork::Open open(afterKey_);
        return taps_->dispatch(event);
    }
    // Dispatching thread.
    void applyChanges() { taps_->applyChanges(); }
    // Any thread: held back when a callback of these taps is running on this
    // thread, run now otherwise.
    void performAfterEvent(std::function<void()> block) { AfterKeyWork::perform(this, std::move(block)); }
    // Dispatching thread, once the key is answered: runs what was held back,
    // and what that asked for in turn.
    void runAfterEvent() { afterKey_.run(); }
    bool hasAfterEventWork() const { return !afterKey_.empty(); }

private:
    std::shared_ptr<KeyTapChain> taps_;
    AfterKeyWork afterKey_;
};

}  // namespace qm
