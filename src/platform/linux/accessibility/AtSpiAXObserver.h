#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "platform/accessibility/AXObserver.h"
#include "platform/accessibility/AXObserverGate.h"

namespace qm {

class MainLoop;

// An observer of one application on the accessibility bus. The bus's events
// reach it on the accessibility worker (AtSpiAccessibility hands them over);
// each one that a registration matches is queued on the main loop, and
// whether the observer still lives, is on the main loop and is registered is
// decided again when the delivery runs there.
class AtSpiAXObserver final : public AXObserver, public std::enable_shared_from_this<AtSpiAXObserver> {
public:
    // `textChangesWanted`, if any, is called before a registration of
    // valueChanged returns: the bus brings text changes only once asked to.
    AtSpiAXObserver(MainLoop& mainLoop, std::int32_t pid, std::uint64_t applicationToken, Callback callback,
                    std::function<void()> textChangesWanted = {});

    std::int32_t pid() const override { return pid_; }
    AXError addNotification(const AXUIElement& element, std::string_view notification) override;
    AXError removeNotification(const AXUIElement& element, std::string_view notification) override;
    void addToMainLoop() override;
    void removeFromMainLoop() override;
    void setGate(Gate gate) override;

    // Any thread: `element` (of this observer's application) is what the
    // notification is about.
    void notify(const AXUIElement& element, std::string_view notification);
    // Any thread: whether `notification` is registered for some element.
    bool listensFor(std::string_view notification) const;

private:
    bool isRegistered(const AXUIElement& element, std::string_view notification) const;

    MainLoop& mainLoop_;
    const std::int32_t pid_;
    const std::uint64_t applicationToken_;
    const Callback callback_;
    const std::function<void()> textChangesWanted_;
    mutable std::mutex mutex_;
    // Looked up by a name's view: each key's caret move asks, and a name
    // made for the lookup would be an allocation a key.
    struct ByElementAndName {
        using is_transparent = void;
        template <typename A, typename B> bool operator()(const A& a, const B& b) const
        {
            return std::pair<std::uint64_t, std::string_view>(a.first, a.second) <
                   std::pair<std::uint64_t, std::string_view>(b.first, b.second);
        }
    };
    std::set<std::pair<std::uint64_t, std::string>, ByElementAndName> registrations_;
    std::atomic<bool> onMainLoop_{false};
    AXObserverGate gate_;
};

}  // namespace qm
