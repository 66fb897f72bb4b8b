/*
 * Opens its own GDBus connection to a session bus and asks com.quillmarker.app for its state with
 * a synchronous Get call, parsing the returned string as a JSON object. read leaves a text in
 * last_ on every outcome, for failure messages, and waitUntil repeats read until a condition holds
 * or the limit, scaled for slower builds, passes, running a caller's callback or sleeping between
 * tries. The programState functions are such conditions over fields of that object.
 */
#include "support/ProgramStateProbe.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <gio/gio.h>

#include "base/Json.h"
#include "support/SlowerBuild.h"

namespace qm::test {

using namespace std::chrono_literals;

ProgramStateProbe::ProgramStateProbe(std::optional<std::string> address)
{
    // Without an address the current DBUS_SESSION_BUS_ADDRESS decides, so a private bus must have
    // set it before the probe is made.
    if (!address) {
        const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        if (!session) {
            throw std::runtime_error("ProgramStateProbe: no session bus (DBUS_SESSION_BUS_ADDRESS is unset)");
        }
        address = session;
    }
    GError* error = nullptr;
    // MESSAGE_BUS_CONNECTION makes the connection register with the bus, which it needs to call a
    // well-known name.
    bus_ = g_dbus_connection_new_for_address_sync(
        address->c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus_) {
        const std::string why = error ? error->message : "unknown";
        g_clear_error(&error);
        throw std::runtime_error("ProgramStateProbe: cannot connect to " + *address + ": " + why);
    }
}

ProgramStateProbe::~ProgramStateProbe()
{
    g_dbus_connection_close_sync(bus_, nullptr, nullptr);
    g_object_unref(bus_);
}

std::optional<ProgramStateProbe::State> ProgramStateProbe::read(std::chrono::milliseconds limit)
{
    GError* error = nullptr;
    // NO_AUTO_START keeps the bus from launching the program when it is not running; a reply of
    // any type but one string fails the call.
    GVariant* reply = g_dbus_connection_call_sync(bus_, "com.quillmarker.app", "/com/quillmarker/State",
                                                  "com.quillmarker.State", "Get", nullptr,
                                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NO_AUTO_START,
                                                  static_cast<int>(limit.count()), nullptr, &error);
    if (!reply) {
        last_ = std::string("no answer: ") + (error ? error->message : "unknown");
        g_clear_error(&error);
        return std::nullopt;
    }
    const gchar* text = nullptr;
    // The &s format borrows the string from the reply, so it is copied into last_ before the reply
    // is released.
    g_variant_get(reply, "(&s)", &text);
    last_ = text;
    auto state = json::parse(last_);
    g_variant_unref(reply);
    if (!state || !state->is_object()) {
        last_ = "not a JSON object: " + last_;
        return std::nullopt;
    }
    lastState_ = state;
    return state;
}

bool ProgramStateProbe::waitUntil(const Condition& holds, std::chrono::milliseconds limit,
                                  const std::function<void()>& meanwhile)
{
    const auto until = std::chrono::steady_clock::now() + limit * kSlowerBuild;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        // Each call may wait at least 100 ms and at most 5 s: with 12 s left it gets 5 s and the
        // deadline is rechecked after, with 30 ms left it still gets 100 ms.
        const auto state =
            read(std::clamp(left, std::chrono::milliseconds(100), std::chrono::milliseconds(5s)));
        if (state && holds(*state)) {
            return true;
        }
        // The deadline is checked only after a read, so even a zero limit gets one try.
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        if (meanwhile) {
            meanwhile();
        } else {
            std::this_thread::sleep_for(20ms);
        }
    }
}

namespace programState {

bool tapRuns(const ProgramStateProbe::State& state)
{
    // A missing keyboardTap field counts as false.
    return state.value("keyboardTap", false);
}

ProgramStateProbe::Condition captureOpen(std::optional<std::string> target)
{
    return [target = std::move(target)](const ProgramStateProbe::State& state) {
        // A missing open field counts as closed, and any target matches when none is given.
        const auto& capture = state.at("capture");
        return capture.value("open", false) && (!target || capture.at("target") == *target);
    };
}

bool noCapture(const ProgramStateProbe::State& state)
{
    const auto& capture = state.at("capture");
    // A capture still opening also fails this condition, so it holds only once nothing is open or
    // coming up.
    return !capture.value("open", false) && !capture.value("opening", false);
}

ProgramStateProbe::Condition frontmost(std::string bundleIdentifier)
{
    return [bundleIdentifier = std::move(bundleIdentifier)](const ProgramStateProbe::State& state) {
        return state.at("frontmostApplication") == bundleIdentifier;
    };
}

}  // namespace programState

}  // namespace qm::test
