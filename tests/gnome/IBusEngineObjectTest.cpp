#include "platform/linux/ibus/IBusEngineObject.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <ibus.h>

#include "support/PrivateDBusDaemon.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

class NoOwner : public IBusEngineObjectOwner {
public:
    void sessionFocused(IBusEngineSession&) override {}
    void sessionUnfocused(IBusEngineSession&) override {}
    void sessionGone(IBusEngineSession&) override {}
};

// GLib's warnings and criticals while the object lives.
class GLibComplaints {
public:
    GLibComplaints()
    {
        for (const char* domain : domains) {
            ids_.push_back(g_log_set_handler(
                domain,
                static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING | G_LOG_FLAG_FATAL |
                                            G_LOG_FLAG_RECURSION),
                [](const gchar* domain, GLogLevelFlags, const gchar* message, gpointer self) {
                    static_cast<GLibComplaints*>(self)->text += std::string(domain) + ": " + message + "\n";
                },
                this));
        }
    }
    ~GLibComplaints()
    {
        for (std::size_t i = 0; i < ids_.size(); ++i) {
            g_log_remove_handler(domains[i], ids_[i]);
        }
    }
    GLibComplaints(const GLibComplaints&) = delete;
    GLibComplaints& operator=(const GLibComplaints&) = delete;

    std::string text;

private:
    static constexpr const char* domains[] = {"GLib", "GLib-GIO", "GLib-GObject", "IBUS"};
    std::vector<guint> ids_;
};

GDBusConnection* connect(const std::string& address)
{
    return g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, nullptr);
}

// The daemon's calls to an engine object wait in the engine thread's queue,
// and the object may be destroyed meanwhile (the engine stopping, the daemon
// gone): a property set that then runs is refused with its reason, and GLib
// has nothing to complain of.
TEST(IBusEngineObjectTest, APropertySetThatRunsOnceTheObjectIsDestroyedIsRefusedWithItsReason)
{
    test::PrivateDBusDaemon daemon;
    ibus_init();
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GDBusConnection* engineSide = connect(daemon.address());
    ASSERT_NE(engineSide, nullptr);
    const IBusEngineSession::KeyHandler handler;
    NoOwner owner;
    const std::string path = "/com/quillmarker/test/Engine/1";
    IBusEngine* engine = IBusEngineObject::create("quillmarker-test", path, engineSide, handler, owner);
    while (g_main_context_iteration(context, FALSE)) {
    }

    GLibComplaints complaints;
    // The daemon's side, on a thread of its own: it waits for the answer.
    auto set =
        std::async(std::launch::async,
                   [&daemon, &path, name = std::string(g_dbus_connection_get_unique_name(engineSide))] {
                       GDBusConnection* daemonSide = connect(daemon.address());
                       GError* error = nullptr;
                       GVariant* reply = g_dbus_connection_call_sync(
                           daemonSide, name.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Set",
                           g_variant_new("(ssv)", IBUS_INTERFACE_ENGINE, "ContentType",
                                         g_variant_new("(uu)", IBUS_INPUT_PURPOSE_PASSWORD, 0u)),
                           nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
                       std::string outcome = "set";
                       if (reply != nullptr) {
                           g_variant_unref(reply);
                       } else if (gchar* remote = g_dbus_error_get_remote_error(error)) {
                           outcome = remote;
                           g_free(remote);
                       } else {
                           outcome = error->message;
                       }
                       g_clear_error(&error);
                       g_object_unref(daemonSide);
                       return outcome;
                   });
    // The call waits in the engine's queue (nothing else comes to it now).
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!g_main_context_pending(context) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_TRUE(g_main_context_pending(context)) << "the call never reached the engine's queue";
    ibus_object_destroy(IBUS_OBJECT(engine));
    while (set.wait_for(0s) != std::future_status::ready) {
        g_main_context_iteration(context, FALSE);
    }

    EXPECT_EQ(set.get(), "org.freedesktop.DBus.Error.UnknownObject");
    EXPECT_EQ(complaints.text, "");
    g_object_unref(engine);
    g_object_unref(engineSide);
    while (g_main_context_iteration(context, FALSE)) {
    }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

}  // namespace
}  // namespace qm
