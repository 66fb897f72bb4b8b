#pragma once

#include <functional>
#include <memory>

#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"

namespace qm {

class AtSpiWorker;
class MainLoop;
class SyntheticEventPoster;

// Other applications' elements through the desktop's accessibility bus: the
// worker thread, Accessibility over it and its trust, built together.
class AtSpiDesktop {
public:
    // Nothing when this session has no accessibility bus to reach.
    static std::unique_ptr<AtSpiDesktop> connect(MainLoop& mainLoop, AtSpiAccessibilityTrust::Ask ask);

    ~AtSpiDesktop();
    AtSpiDesktop(const AtSpiDesktop&) = delete;
    AtSpiDesktop& operator=(const AtSpiDesktop&) = delete;

    AtSpiAccessibility& accessibility();
    AtSpiAccessibilityTrust& trust() { return *trust_; }

    // A key just went to the focused application (AtSpiAccessibility's
    // noteKeyDelivered): the keyboard calls it so that the next reads of a
    // field wait for the application to show that key. Memory only. True
    // when wakeCaretWatch() is to be called once the key has been answered.
    bool noteKeyDelivered(bool mayBeginTrigger);
    void wakeCaretWatch();
    // The same for the caret watch alone (AtSpiAccessibility's
    // noteKeyForCaretWatch): a keyboard that reads the field itself.
    bool noteKeyForCaretWatch(bool mayBeginTrigger);
    // Called on the accessibility worker when the focus enters or leaves a
    // password field.
    void setSecureFieldListener(std::function<void(bool secure)> listener);
    // The program's keyboard types the keys an edit of a field falls back on
    // (a BackSpace over a selection), so that the keyboard knows them for
    // its own. It must outlive this object.
    void setKeyPoster(SyntheticEventPoster& keys);

private:
    AtSpiDesktop(MainLoop& mainLoop, AtSpiAccessibilityTrust::Ask ask);

    std::shared_ptr<AtSpiAccessibilityTrust> trust_;
    std::shared_ptr<AtSpiWorker> worker_;
    std::shared_ptr<AtSpiAccessibility> accessibility_;
};

}  // namespace qm
