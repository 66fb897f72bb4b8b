/*
 * Builds the trust, the worker and Accessibility together, then forwards the keyboard's calls to
 * Accessibility. connect checks for a bus address before anything is made. The constructor gives
 * Accessibility the worker and a trust check that holds its own reference to the trust, and then
 * starts it. The destructor clears the key poster and the frontmost process, because Accessibility
 * may outlive this object.
 */
#include "platform/linux/accessibility/AtSpiDesktop.h"

#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "platform/linux/accessibility/AtSpiWorker.h"

namespace qm {

std::unique_ptr<AtSpiDesktop> AtSpiDesktop::connect(MainLoop& mainLoop, AtSpiAccessibilityTrust::Ask ask)
{
    // With no bus address nothing is built, and the caller gets null.
    if (!AtSpiAccessibilityTrust::busAddress()) {
        return nullptr;
    }
    return std::unique_ptr<AtSpiDesktop>(new AtSpiDesktop(mainLoop, std::move(ask)));
}

AtSpiDesktop::AtSpiDesktop(MainLoop& mainLoop, AtSpiAccessibilityTrust::Ask ask)
    : trust_(std::make_shared<AtSpiAccessibilityTrust>(std::move(ask))),
      worker_(std::make_shared<AtSpiWorker>())
{
    // Elements keep Accessibility alive, perhaps longer than this object.
    accessibility_ = std::make_shared<AtSpiAccessibility>(
        mainLoop, worker_, [trust = trust_] { return trust->isProcessTrusted(); });
    accessibility_->start();
}

AtSpiDesktop::~AtSpiDesktop()
{
    // Elements may keep Accessibility alive longer than the keyboard lives.
    accessibility_->setKeyPoster(nullptr);
    accessibility_->setFrontmostProcess(nullptr);
}

bool AtSpiDesktop::noteKeyDelivered(bool mayBeginTrigger)
{
    return accessibility_->noteKeyDelivered(mayBeginTrigger);
}

bool AtSpiDesktop::noteKeyForCaretWatch(bool mayBeginTrigger)
{
    return accessibility_->noteKeyForCaretWatch(mayBeginTrigger);
}

void AtSpiDesktop::wakeCaretWatch()
{
    accessibility_->wakeCaretWatch();
}

void AtSpiDesktop::setSecureFieldListener(std::function<void(bool secure)> listener)
{
    accessibility_->setSecureFieldListener(std::move(listener));
}

void AtSpiDesktop::setKeyPoster(SyntheticEventPoster& keys)
{
    // Accessibility holds the poster only by pointer, which is why the destructor sets it back to
    // null.
    accessibility_->setKeyPoster(&keys);
}

AtSpiAccessibility& AtSpiDesktop::accessibility()
{
    return *accessibility_;
}

}  // namespace qm
