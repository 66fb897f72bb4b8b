#include "platform/linux/ibus/IBusEngineObject.h"

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <ibus.h>

#include "base/Text.h"
#include "platform/keyboard/KeyEvent.h"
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

// Calls `method` of the object at `path` of the connection named `name` as
// the input method daemon would, from a connection of its own, and waits for
// the answer: the reply printed, or the error's D-Bus name (its message
// where it has none).
std::string callAsDaemon(const std::string& address, const std::string& name, const std::string& path,
                         const char* interface, const char* method, GVariant* parameters)
{
    GDBusConnection* daemonSide = connect(address);
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(daemonSide, name.c_str(), path.c_str(), interface, method, parameters,
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    std::string outcome;
    if (reply != nullptr) {
        gchar* printed = g_variant_print(reply, FALSE);
        outcome = printed;
        g_free(printed);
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
        std::async(std::launch::async, [&daemon, &path,
                                        name = std::string(g_dbus_connection_get_unique_name(engineSide))] {
            return callAsDaemon(daemon.address(), name, path, "org.freedesktop.DBus.Properties", "Set",
                                g_variant_new("(ssv)", IBUS_INTERFACE_ENGINE, "ContentType",
                                              g_variant_new("(uu)", IBUS_INPUT_PURPOSE_PASSWORD, 0u)));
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

// What the engine object told its owner, in order.
class RecordingOwner : public IBusEngineObjectOwner {
public:
    void sessionFocused(IBusEngineSession&) override {}
    void sessionUnfocused(IBusEngineSession&) override {}
    void sessionGone(IBusEngineSession&) override {}
    void sessionFieldChanged(IBusEngineSession& session) override
    {
        if (const auto told = session.surroundingText()) {
            heard.push_back("text " + text::toUtf8(told->text) + " @" + std::to_string(told->caret));
        }
    }
    void keyAnswered(IBusEngineSession& session) override
    {
        const auto caret = session.caretRectangle().value_or(IBusCaretRectangle{});
        heard.push_back("answered, caret at " + std::to_string(caret.x) + "," + std::to_string(caret.y));
    }

    std::vector<std::string> heard;
};

// One engine object on this thread's own main context, reached through a
// private bus as the input method daemon reaches it.
class EngineOnPrivateBus {
public:
    explicit EngineOnPrivateBus(IBusEngineObjectOwner& owner, IBusEngineSession::KeyHandler handler)
        : handler_(std::move(handler))
    {
        ibus_init();
        g_main_context_push_thread_default(context_);
        engineSide_ = connect(daemon_.address());
        if (engineSide_ != nullptr) {
            engine_ = IBusEngineObject::create("quillmarker-test", path_, engineSide_, handler_, owner);
        }
        while (g_main_context_iteration(context_, FALSE)) {
        }
    }
    ~EngineOnPrivateBus()
    {
        if (engine_ != nullptr) {
            ibus_object_destroy(IBUS_OBJECT(engine_));
            g_object_unref(engine_);
        }
        if (engineSide_ != nullptr) {
            g_object_unref(engineSide_);
        }
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    EngineOnPrivateBus(const EngineOnPrivateBus&) = delete;
    EngineOnPrivateBus& operator=(const EngineOnPrivateBus&) = delete;

    bool ready() const { return engine_ != nullptr; }

    // Calls `method` of `interface` as the daemon would, from a thread of
    // its own, running the engine meanwhile: the reply printed, or the error.
    std::string call(const char* interface, const char* method, GVariant* parameters)
    {
        GVariant* sunk = g_variant_ref_sink(parameters);
        auto reply = std::async(std::launch::async, [this, interface, method, sunk] {
            return callAsDaemon(daemon_.address(), g_dbus_connection_get_unique_name(engineSide_), path_,
                                interface, method, sunk);
        });
        while (reply.wait_for(0s) != std::future_status::ready) {
            g_main_context_iteration(context_, FALSE);
        }
        g_variant_unref(sunk);
        return reply.get();
    }

private:
    test::PrivateDBusDaemon daemon_;
    const IBusEngineSession::KeyHandler handler_;
    const std::string path_ = "/com/quillmarker/test/Engine/2";
    GMainContext* context_ = g_main_context_new();
    GDBusConnection* engineSide_ = nullptr;
    IBusEngine* engine_ = nullptr;
};

// SetSurroundingText as the daemon sends it: the client's text as a serialized IBusText.
GVariant* surroundingTextCall(const char* utf8, guint cursor, guint anchor)
{
    IBusText* text = ibus_text_new_from_string(utf8);
    g_object_ref_sink(text);
    GVariant* call =
        g_variant_new("(vuu)", ibus_serializable_serialize(IBUS_SERIALIZABLE(text)), cursor, anchor);
    g_object_unref(text);
    return call;
}

// The calls the daemon makes with every key reach the session as the
// client made them (the text, the caret, nothing of a password), and the
// owner hears of a key's answer once the daemon was sent it.
TEST(IBusEngineObjectTest, TheCallsOfEveryKeyReachTheSessionAsTheClientMadeThem)
{
    struct Case {
        const char* name;
        guint purpose;
        std::vector<std::string> heard;
    };
    const std::vector<Case> cases = {
        {"free form",
         IBUS_INPUT_PURPOSE_FREE_FORM,
         {"text note é @4", "key", "answered, caret at 40,60", "key", "answered, caret at 40,60"}},
        // A password's text is kept nowhere; its keys are not asked about.
        {"password", IBUS_INPUT_PURPOSE_PASSWORD, {"answered, caret at 40,60", "answered, caret at 40,60"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingOwner owner;
        const IBusEngineSession::KeyHandler handler = [&owner](const KeyEvent&) {
            owner.heard.emplace_back("key");
            return true;
        };
        EngineOnPrivateBus engine(owner, handler);
        ASSERT_TRUE(engine.ready());
        GLibComplaints complaints;

        EXPECT_EQ(engine.call(IBUS_INTERFACE_ENGINE, "SetCapabilities",
                              g_variant_new("(u)", static_cast<guint>(IBUS_CAP_SURROUNDING_TEXT))),
                  "()");
        EXPECT_EQ(engine.call("org.freedesktop.DBus.Properties", "Set",
                              g_variant_new("(ssv)", IBUS_INTERFACE_ENGINE, "ContentType",
                                            g_variant_new("(uu)", c.purpose, 0u))),
                  "()");
        EXPECT_EQ(
            engine.call(IBUS_INTERFACE_ENGINE, "SetSurroundingText", surroundingTextCall("note é", 4, 4)),
            "()");
        EXPECT_EQ(
            engine.call(IBUS_INTERFACE_ENGINE, "SetCursorLocation", g_variant_new("(iiii)", 40, 60, 2, 18)),
            "()");
        const char* const answer = c.purpose == IBUS_INPUT_PURPOSE_PASSWORD ? "(false,)" : "(true,)";
        EXPECT_EQ(engine.call(IBUS_INTERFACE_ENGINE, "ProcessKeyEvent",
                              g_variant_new("(uuu)", IBUS_KEY_a, 30u, 0u)),
                  answer);
        EXPECT_EQ(engine.call(IBUS_INTERFACE_ENGINE, "ProcessKeyEvent",
                              g_variant_new("(uuu)", IBUS_KEY_a, 30u, static_cast<guint>(IBUS_RELEASE_MASK))),
                  answer);

        EXPECT_EQ(owner.heard, c.heard);
        EXPECT_EQ(complaints.text, "");
    }
}

}  // namespace
}  // namespace qm
