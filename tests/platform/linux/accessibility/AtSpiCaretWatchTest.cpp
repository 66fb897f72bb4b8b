#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "platform/linux/GLibOwned.h"
#include "platform/linux/accessibility/AtSpiCaretWatch.h"
#include "support/PrivateDBusDaemon.h"

namespace qm::test {
namespace {

using namespace std::chrono_literals;

constexpr auto busBound = 10s;

// An application on the bus that announces its objects' events as an
// accessible toolkit does: signals of the accessibility event interface,
// from its own unique name, on its objects' paths.
class Application {
public:
    explicit Application(const std::string& address)
    {
        GOwned<GError> error;
        connection_ = g_dbus_connection_new_for_address_sync(
            address.c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                              G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, outPtr(error));
        EXPECT_NE(connection_, nullptr) << (error ? error->message : "");
    }
    ~Application()
    {
        if (connection_ != nullptr) {
            g_dbus_connection_close_sync(connection_, nullptr, nullptr);
            g_object_unref(connection_);
        }
    }
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    std::string name() const { return g_dbus_connection_get_unique_name(connection_); }

    // Sends the event, and returns once the bus daemon has passed it on: it
    // answers this connection's next call only after the signal before it.
    void announce(const char* member, const std::string& path)
    {
        GOwned<GError> error;
        EXPECT_TRUE(g_dbus_connection_emit_signal(
            connection_, nullptr, path.c_str(), "org.a11y.atspi.Event.Object", member,
            g_variant_new("(siiva{sv})", "", 0, 0, g_variant_new_int32(0), nullptr), outPtr(error)));
        GVariant* reply = g_dbus_connection_call_sync(
            connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetId",
            nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, outPtr(error));
        EXPECT_NE(reply, nullptr);
        if (reply != nullptr) {
            g_variant_unref(reply);
        }
    }

private:
    GDBusConnection* connection_ = nullptr;
};

// What the watch heard, in order, and a wait for it.
class Heard {
public:
    AtSpiCaretWatch::Listener listener()
    {
        return [this](std::string_view sender, std::string_view path) {
            std::lock_guard lock(mutex_);
            moves_.emplace_back(std::string(sender), std::string(path));
            changed_.notify_all();
        };
    }
    // Waits until `count` moves were heard; all heard so far.
    std::vector<std::pair<std::string, std::string>> awaitCount(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, busBound, [&] { return moves_.size() >= count; });
        return moves_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, std::string>> moves_;
};

class AtSpiCaretWatchTest : public ::testing::Test {
protected:
    PrivateDBusDaemon bus;
    Application field{bus.address()};
    Application other{bus.address()};
    Heard heard;
    std::unique_ptr<AtSpiCaretWatch> watch = AtSpiCaretWatch::open(bus.address(), heard.listener());
};

// The followed application's caret and selection moves, and nothing else:
// not its text changes, not another application's moves. Each of the
// others is announced before a move that is heard, so that it would have
// come first.
TEST_F(AtSpiCaretWatchTest, HearsTheFollowedApplicationsCaretAndSelectionMovesOnly)
{
    ASSERT_TRUE(watch);
    ASSERT_TRUE(watch->follow(field.name(), busBound));
    const struct {
        Application& from;
        const char* member;
        const char* path;
        bool heard;
    } events[] = {
        {other, "TextCaretMoved", "/org/a11y/atspi/accessible/1", false},
        {field, "TextChanged", "/org/a11y/atspi/accessible/2", false},
        {field, "TextCaretMoved", "/org/a11y/atspi/accessible/2", true},
        {other, "TextSelectionChanged", "/org/a11y/atspi/accessible/1", false},
        {field, "StateChanged", "/org/a11y/atspi/accessible/2", false},
        {field, "TextSelectionChanged", "/org/a11y/atspi/accessible/3", true},
    };
    std::vector<std::pair<std::string, std::string>> expected;
    for (const auto& event : events) {
        event.from.announce(event.member, event.path);
        if (event.heard) {
            expected.emplace_back(field.name(), event.path);
            EXPECT_EQ(heard.awaitCount(expected.size()), expected) << event.member << " " << event.path;
        }
    }
}

// A move sent once follow() returned is heard, whichever application was
// followed before; the one let go of is heard no more, and following none
// hears nobody.
TEST_F(AtSpiCaretWatchTest, FollowsAnotherApplicationFromTheMomentFollowReturns)
{
    ASSERT_TRUE(watch);
    ASSERT_TRUE(watch->follow(field.name(), busBound));
    field.announce("TextCaretMoved", "/a");
    ASSERT_EQ(heard.awaitCount(1).size(), 1u);

    ASSERT_TRUE(watch->follow(other.name(), busBound));
    field.announce("TextCaretMoved", "/b");
    other.announce("TextCaretMoved", "/c");
    const auto afterSwitch = heard.awaitCount(2);
    ASSERT_EQ(afterSwitch.size(), 2u);
    EXPECT_EQ(afterSwitch.back(), std::make_pair(other.name(), std::string("/c")));

    ASSERT_TRUE(watch->follow("", busBound));
    other.announce("TextCaretMoved", "/d");
    ASSERT_TRUE(watch->follow(field.name(), busBound));
    field.announce("TextCaretMoved", "/e");
    const auto afterNone = heard.awaitCount(3);
    ASSERT_EQ(afterNone.size(), 3u);
    EXPECT_EQ(afterNone.back(), std::make_pair(field.name(), std::string("/e")));
}

// Waits until `holds` is true, at most busBound.
template <typename Condition> bool eventually(Condition holds)
{
    const auto until = std::chrono::steady_clock::now() + busBound;
    while (!holds()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// While keys come in quick succession the subscription goes with the first
// move heard (the key's own) and comes back once the typing pauses; a key
// that may begin a trigger brings it back at once and keeps it while the
// keys come. Each move the bus did not bring would have come before the
// next one heard. The pause is a second here, so that a test thread held up
// on a busy machine does not make one.
TEST_F(AtSpiCaretWatchTest, HearsNoMovesWhileKeysComeUnlessOneMayBeginATrigger)
{
    Heard typingHeard;
    const auto typing = AtSpiCaretWatch::open(bus.address(), typingHeard.listener(), 1s);
    ASSERT_TRUE(typing);
    ASSERT_TRUE(typing->follow(field.name(), busBound));
    EXPECT_TRUE(typing->hearsMoves());

    const auto typeKey = [&](bool mayBeginTrigger, const std::string& path) {
        if (typing->noteKey(mayBeginTrigger, std::chrono::steady_clock::now().time_since_epoch().count())) {
            typing->wake();
        }
        field.announce("TextCaretMoved", path);
    };
    std::vector<std::pair<std::string, std::string>> expected;
    typeKey(false, "/first_key");
    expected.emplace_back(field.name(), "/first_key");
    EXPECT_EQ(typingHeard.awaitCount(expected.size()), expected);
    ASSERT_TRUE(eventually([&] { return !typing->hearsMoves(); }));
    for (const char* path : {"/typing_1", "/typing_2", "/typing_3"}) {
        typeKey(false, path);
    }
    // The keyboard tells of the pause when it comes; told early, the watch waits it out.
    typing->wake();

    ASSERT_TRUE(eventually([&] { return typing->hearsMoves(); })) << "the pause brought nothing back";
    field.announce("TextCaretMoved", "/after_the_pause");
    expected.emplace_back(field.name(), "/after_the_pause");
    EXPECT_EQ(typingHeard.awaitCount(expected.size()), expected);

    typeKey(false, "/key_after_the_pause");
    expected.emplace_back(field.name(), "/key_after_the_pause");
    EXPECT_EQ(typingHeard.awaitCount(expected.size()), expected);
    ASSERT_TRUE(eventually([&] { return !typing->hearsMoves(); }));
    EXPECT_TRUE(typing->noteKey(true, std::chrono::steady_clock::now().time_since_epoch().count()))
        << "a trigger's first key wakes nobody";
    typing->wake();
    ASSERT_TRUE(eventually([&] { return typing->hearsMoves(); }));
    for (const char* path : {"/slash", "/n", "/o"}) {
        typeKey(false, path);
        expected.emplace_back(field.name(), path);
        EXPECT_EQ(typingHeard.awaitCount(expected.size()), expected);
    }
    EXPECT_TRUE(typing->hearsMoves());
}

}  // namespace
}  // namespace qm::test
