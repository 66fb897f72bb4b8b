// The global-engine watch: holds the input method daemon to the engine the
// input source wants, and tells what it last heard of the daemon's own.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <ibus.h>

#include "base/Log.h"
#include "platform/linux/GLibOwned.h"
#include "platform/linux/ibus/IBusKeyboardEngine.h"
#include "platform/linux/ibus/IBusKeyboardEngineImpl.h"

namespace qm {

// Asks for the wanted engine when the daemon's global one is another,
// and still is a moment later (or a few seconds after it first changed,
// when it keeps changing): the shell goes through engines of its own
// while it starts and while it switches sources. A few times for each
// engine wanted, since a desktop that always takes it back would
// otherwise be fought for ever.
void IBusKeyboardEngine::Impl::globalEngineIs(const std::string& current, bool settled)
{
    static constexpr int kMostAsksInARow = 5;
    {
        std::lock_guard lock(mutex);
        globalHeard = current;
    }
    changed.notify_all();
    // Unanswered, the daemon would start another copy of the program for it.
    if (!wantedEngine || !bus || !isRegistered()) {
        return;
    }
    const std::optional<std::string> wanted = lastFieldSecret ? std::nullopt : wantedEngine(current);
    if (wanted && *wanted != engineAskedFor) {
        engineAskedFor = *wanted;
        asksInARow = 0;
    }
    if (!wanted || *wanted == current) {
        seen(current, true, std::nullopt);
        return;
    }
    if (!settled) {
        seen(current, false, std::nullopt);
        const auto look = globalEngineWait.changed(std::chrono::steady_clock::now());
        if (look) {
            post(
                [this, ticket = look->ticket] {
                    if (globalEngineWait.lookDue(ticket)) {
                        checkGlobalEngine(true);
                    }
                },
                static_cast<guint>(look->in.count()));
        }
        return;
    }
    if (asksInARow == kMostAsksInARow) {
        ++asksInARow;
        Log::print(fmt::format("⌨️ IBus keyboard: the input method daemon keeps the engine '{}' "
                               "although the input source is {}: asked {} times, it is asked no more "
                               "(the keys stay away from this engine until the input source changes)",
                               current, *wanted, kMostAsksInARow));
    }
    if (asksInARow > kMostAsksInARow) {
        seen(current, true, std::nullopt);
        return;
    }
    ++asksInARow;
    Log::print(fmt::format("⌨️ IBus keyboard: the input method daemon's engine is '{}' although the "
                           "input source is {}: it is asked for {} again",
                           current, *wanted, *wanted));
    seen(current, true, *wanted);
    setGlobalEngine(*wanted);
}

void IBusKeyboardEngine::Impl::seen(const std::string& engine, bool settled,
                                    std::optional<std::string> askedFor)
{
    std::lock_guard lock(mutex);
    globalSeen = GlobalEngine{engine, settled, std::move(askedFor)};
}

void IBusKeyboardEngine::Impl::checkGlobalEngine(bool settled)
{
    if (!wantedEngine || !bus || !ibus_bus_is_connected(bus.get())) {
        return;
    }
    struct Check {
        Impl* impl;
        bool settled;
    };
    ibus_bus_get_global_engine_async(
        bus.get(), -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            const std::unique_ptr<Check> check(static_cast<Check*>(data));
            GOwned<GError> error;
            IBusEngineDesc* desc =
                ibus_bus_get_global_engine_async_finish(IBUS_BUS(source), result, outPtr(error));
            std::string name;
            if (desc != nullptr) {
                // Sunk and let go of: right whether the reply is floating or ours.
                g_object_ref_sink(desc);
                name = ibus_engine_desc_get_name(desc);
                g_object_unref(desc);
            }
            check->impl->globalEngineIs(name, check->settled);
        },
        new Check{this, settled});
}

void IBusKeyboardEngine::Impl::setGlobalEngine(const std::string& name)
{
    ibus_bus_set_global_engine_async(
        bus.get(), name.c_str(), -1, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer) {
            GOwned<GError> error;
            if (!ibus_bus_set_global_engine_async_finish(IBUS_BUS(source), result, outPtr(error))) {
                Log::print(fmt::format("⌨️ IBus keyboard: the input method daemon did not take up the "
                                       "engine: {}",
                                       error ? error->message : "no reason given"));
            }
        },
        nullptr);
}

void IBusKeyboardEngine::useAsGlobalEngine(std::string engineName)
{
    impl_->post([impl = impl_.get(), name = std::move(engineName)] {
        if (impl->bus) {
            impl->setGlobalEngine(name);
        }
    });
}

void IBusKeyboardEngine::keepGlobalEngine(
    std::function<std::optional<std::string>(const std::string& global)> wanted)
{
    impl_->post([impl = impl_.get(), wanted = std::move(wanted)]() mutable {
        impl->wantedEngine = std::move(wanted);
        impl->checkGlobalEngine(false);
    });
}

std::optional<IBusKeyboardEngine::GlobalEngine> IBusKeyboardEngine::globalEngine() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->globalSeen;
}

bool IBusKeyboardEngine::awaitGlobalEngine(const std::string& name, std::chrono::milliseconds wait) const
{
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, wait, [&] { return impl_->globalHeard == name; });
}

}  // namespace qm
