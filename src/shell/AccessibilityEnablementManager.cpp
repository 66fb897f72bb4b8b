/*
 * Decides, per application, whether the enhanced accessibility tree can be used. onAppActivated
 * sets the attributes on the application element and, for an application not yet cached, starts a
 * chain of delayed checks on the main loop. Each check reads the focused element and either
 * records enhanced or schedules the next delay; an exhausted list records fallbackOnly.
 * currentStrategy only reads the cache that these chains fill.
 */
#include "shell/AccessibilityEnablementManager.h"

#include <utility>

#include <fmt/format.h>

#include "base/Log.h"
#include "platform/accessibility/AXValue.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/runtime/MainLoop.h"

namespace qm {

namespace {

constexpr std::string_view kPlatformMakerPrefix = "com.apple.";

}  // namespace

AccessibilityEnablementManager::AccessibilityEnablementManager(MainLoop& mainLoop,
                                                               Accessibility& accessibility)
    : mainLoop_(mainLoop), accessibility_(accessibility)
{
}

void AccessibilityEnablementManager::onAppActivated(const RunningApplication& application)
{
    if (!application.bundleIdentifier) {
        return;
    }
    const std::string& bundleID = *application.bundleIdentifier;
    // Cached as enhanced without touching the element, so currentStrategy answers enhanced for
    // these at once.
    if (bundleID.starts_with(kPlatformMakerPrefix)) {
        enabledAppCache_[bundleID] = EnablementResult::enhanced;
        return;
    }
    const auto cached = enabledAppCache_.find(bundleID);
    // A missing entry means never seen or still being checked; only a settled fallbackOnly stops
    // further attempts.
    if (cached != enabledAppCache_.end() && cached->second == EnablementResult::fallbackOnly) {
        return;
    }
    const AXUIElement appElement = accessibility_.applicationElement(application.processIdentifier);
    applyAttributes(appElement);
    // An application already cached as enhanced gets the attributes again but no new checks.
    if (cached == enabledAppCache_.end()) {
        pollForTreeReadiness(appElement, {pollDelays.begin(), pollDelays.end()}, bundleID);
    }
}

AccessibilityEnablementManager::EnablementResult
AccessibilityEnablementManager::currentStrategy(const std::string& bundleID) const
{
    const auto cached = enabledAppCache_.find(bundleID);
    return cached == enabledAppCache_.end() ? EnablementResult::fallbackOnly : cached->second;
}

void AccessibilityEnablementManager::applyAttributes(const AXUIElement& appElement)
{
    for (std::size_t i = 0; i < attributeNames.size(); ++i) {
        const std::string_view name = attributeNames[i];
        // A refused attribute is only logged: the checks decide the outcome.
        const AXError result = appElement.setAttributeValue(name, AXValue::boolean(true));
        const bool unsupported = result == AXError::attributeUnsupported;
        // std::exchange returns the old flag and sets it. The first unsupported result for this
        // attribute is logged with the suffix and later ones are skipped; any other result is
        // logged every time.
        if (unsupported && std::exchange(unsupportedLogged_[i], true)) {
            continue;
        }
        Log::log(fmt::format("🔍 AccessibilityEnablementManager: Set attribute '{}' on application element. "
                             "Result: {}{}",
                             name, axErrorCode(result),
                             unsupported ? " (not logged again for any application)" : ""));
    }
}

void AccessibilityEnablementManager::pollForTreeReadiness(AXUIElement appElement, std::vector<double> delays,
                                                          std::string bundleID)
{
    if (delays.empty()) {
        // Reached after the last delay with no answer, about 1.30 s after the activation.
        enabledAppCache_[bundleID] = EnablementResult::fallbackOnly;
        Log::log(fmt::format("⚠️ AX enhancement failed for {}, using bounding-box fallback", bundleID));
        return;
    }
    const double delay = delays.front();
    delays.erase(delays.begin());
    // The watch token lets a check that fires after the manager is gone skip the cache and stop
    // scheduling. The element, the remaining delays and the identifier move into the closure.
    mainLoop_.postAfter(delay, [this, watch = alive_.watch(), appElement = std::move(appElement),
                                delays = std::move(delays), bundleID = std::move(bundleID), delay]() mutable {
        AXValue focused;
        const bool ready =
            appElement.copyAttributeValue(AXAttribute::focusedUIElement, focused) == AXError::success &&
            !focused.isNone();
        if (ready) {
            if (watch) {
                enabledAppCache_[bundleID] = EnablementResult::enhanced;
            }
            // The logged figure is this step's own delay, for example 0.35 for the third check,
            // not the time since activation.
            Log::log(fmt::format("✅ AX tree confirmed for {} after {:.2f}s", bundleID, delay));
            return;
        }
        if (watch) {
            pollForTreeReadiness(std::move(appElement), std::move(delays), std::move(bundleID));
        }
    });
}

}  // namespace qm
