// The program's side of the fcitx5 module, against a module of the test's
// own on the keyboard's socket: the keys it tells reach the taps and are
// answered, what the taps may take next goes to it, the field it tells is
// read in UTF-16, and edits go to it and wait for its answer.

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/keyboard/KeyCode.h"
#include "platform/linux/fcitx5/Fcitx5FocusedField.h"
#include "platform/linux/fcitx5/Fcitx5Keyboard.h"
#include "platform/linux/fcitx5/Fcitx5Popup.h"
#include "platform/linux/fcitx5/Fcitx5Wire.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "support/TempDir.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// The module's end of the socket.
class FakeModule {
public:
    explicit FakeModule(const std::filesystem::path& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = path.string();
        std::copy(name.begin(), name.end(), address.sun_path);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            throw std::runtime_error("no keyboard listens at " + name);
        }
    }
    ~FakeModule() { close(); }
    void close()
    {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // Every line the keyboard sent until it let go; none when it did not within 5 s.
    std::optional<std::vector<std::string>> linesUntilClosed()
    {
        std::vector<std::string> lines;
        for (std::string line; !(line = next("")).empty();) {
            lines.push_back(line);
        }
        return closed_ ? std::optional(lines) : std::nullopt;
    }

    void send(const std::string& line)
    {
        const std::string text = line + "\n";
        ASSERT_EQ(::write(fd_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // The next line the keyboard sent that starts with `verb`, skipping
    // others; empty when none came within 5 s.
    std::string next(const std::string& verb)
    {
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (true) {
            for (std::size_t end; (end = buffer_.find('\n')) != std::string::npos;) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (verb.empty() || line.starts_with(verb + " ") || line == verb) {
                    return line;
                }
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd in{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&in, 1, static_cast<int>(left.count())) <= 0) {
                return {};
            }
            char chunk[4096];
            const ssize_t got = ::read(fd_, chunk, sizeof(chunk));
            if (got <= 0) {
                closed_ = got == 0;
                return {};
            }
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

private:
    int fd_ = -1;
    std::string buffer_;
    bool closed_ = false;
};

class Fcitx5KeyboardTest : public ::testing::Test {
protected:
    // What the module sent is read on the keyboard's thread when it comes:
    // true once `state` holds, within 5 s.
    template <typename State> static bool eventually(State state)
    {
        for (const auto until = std::chrono::steady_clock::now() + 5s; !state();) {
            if (std::chrono::steady_clock::now() >= until) {
                return false;
            }
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    test::TempDir folder;
    Fcitx5Keyboard keyboard{folder / "socket"};
    Fcitx5FocusedField field{keyboard};
    FakeModule module{folder / "socket"};

    void SetUp() override
    {
        EXPECT_EQ(module.next("hello"), "hello " + std::to_string(Fcitx5Wire::version));
        module.send("hello " + std::to_string(Fcitx5Wire::version));
        ASSERT_TRUE(keyboard.waitUntilConnected(5s));
    }
};

TEST_F(Fcitx5KeyboardTest, TheTapsAnswerTheKeysTheModuleTells)
{
    std::promise<KeyEvent> seenSpace;
    auto tap = keyboard.createTap(EventTap::Placement::tailAppend, EventTap::Options::defaultTap,
                                  eventMaskBit(KeyEventType::keyDown),
                                  [&](const KeyEvent& event) -> std::optional<KeyEvent> {
                                      if (event.keyCode() == KeyCode::space) {
                                          seenSpace.set_value(event);
                                          return std::nullopt;
                                      }
                                      return event;
                                  });
    EXPECT_EQ(module.next("lead"), "lead //");
    module.send("key 1 1 0 32 57 0");
    module.send("key 0 1 1 32 57 0");
    module.send("key 2 0 0 233 86 0");
    EXPECT_EQ(module.next("answer"), "answer 1 1");
    EXPECT_EQ(module.next("answer"), "answer 2 0");
    const KeyEvent space = seenSpace.get_future().get();
    EXPECT_EQ(space.unicodeString(), u" ");
}

TEST_F(Fcitx5KeyboardTest, TheModuleLearnsWhichKeysItMayHoldNext)
{
    SimClock clock;
    SimMainLoop loop(clock);
    module.next("state");  // on connecting
    keyboard.swallowNext(SwallowableKeys(SwallowableKeys::triggerCanComplete, 1));
    EXPECT_EQ(module.next("state"), "state 1 0 72 64");
    // An older decision changes nothing.
    keyboard.swallowNext(SwallowableKeys(SwallowableKeys::suggestionsShowing, 0));
    // While a capture shows, every key.
    keyboard.setCaptureKeys(true, loop);
    EXPECT_EQ(module.next("state"), "state 5 0 72 64");
    // Let go on the main loop's turn, once what the taps took went back.
    keyboard.setCaptureKeys(false, loop);
    auto letGo = std::async(std::launch::async, [&] { return module.next("state"); });
    ASSERT_TRUE(loop.runUntil([&] { return letGo.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(letGo.get(), "state 1 0 72 64");
}

// A capture's tap takes every key while it shows, and the keys typed after
// the Return that ends it, which go back to the field from the main loop as
// the capture ends. The module holds every key until those went back: a key
// it let through before would reach the field ahead of them. A key the tap
// takes while the capture's end is on its way goes back first too.
TEST_F(Fcitx5KeyboardTest, TheCapturesKeysAreLetGoOnlyOnceTheKeysItTookWentBack)
{
    SimClock clock;
    SimMainLoop loop(clock);
    std::atomic<bool> captureShows = true;
    std::atomic<int> onTheirWay = 0;
    std::promise<void> bTaken;
    // What the capture's tap does, as the desktops' capture panels do.
    auto tap = keyboard.createTap(EventTap::Placement::tailAppend, EventTap::Options::defaultTap,
                                  eventMaskBit(KeyEventType::keyDown) | eventMaskBit(KeyEventType::keyUp),
                                  [&](const KeyEvent& event) -> std::optional<KeyEvent> {
                                      if (event.isOurs() || (!captureShows && onTheirWay == 0)) {
                                          return event;
                                      }
                                      if (event.type() == KeyEventType::keyDown) {
                                          ++onTheirWay;
                                          if (event.unicodeString() == u"b") {
                                              bTaken.set_value();
                                          }
                                          keyboard.performAfterEvent([&, event] {
                                              loop.post([&, event] {
                                                  if (!captureShows) {
                                                      keyboard.post(event);
                                                  } else if (event.keyCode() == KeyCode::returnKey) {
                                                      captureShows = false;
                                                      keyboard.setCaptureKeys(false, loop);
                                                      // The person types on while the keys taken before go
                                                      // back.
                                                      module.send("key 3 1 0 98 48 0");
                                                      bTaken.get_future().wait();
                                                  }
                                                  --onTheirWay;
                                              });
                                          });
                                      }
                                      return std::nullopt;
                                  });
    module.send("focus 0");
    ASSERT_TRUE(eventually([&] { return keyboard.hasField(); }));
    keyboard.setCaptureKeys(true, loop);
    const std::string letGo = "state 0 0 72 64";
    // The one on connecting may come before.
    std::string state;
    while ((state = module.next("state")) == letGo) {
    }
    ASSERT_EQ(state, "state 4 0 72 64");
    // What reaches the module from here until the keys are let go, but the answers.
    auto told = std::async(std::launch::async, [&] {
        std::vector<std::string> lines;
        for (std::string line; lines.empty() || lines.back() != letGo;) {
            if ((line = module.next("")).empty()) {
                break;
            }
            if (line.starts_with("commit") || line == letGo) {
                lines.push_back(line);
            }
        }
        return lines;
    });
    module.send("key 1 1 0 65293 28 0");  // Return
    module.send("key 2 1 0 97 30 0");     // a
    ASSERT_TRUE(loop.runUntil([&] { return told.wait_for(0s) == std::future_status::ready; }));
    EXPECT_EQ(told.get(), (std::vector<std::string>{"commit a", "commit b", letGo}));
    EXPECT_EQ(onTheirWay.load(), 0);
    // Keys pass the tap now.
    module.send("key 4 1 0 99 46 0");
    EXPECT_EQ(module.next("answer"), "answer 4 0");
}

TEST_F(Fcitx5KeyboardTest, TheFieldReadsInUtf16AndKeepsPasswordsSecret)
{
    module.send("focus 0");
    module.send("text 3 3 é😀x!");
    EXPECT_TRUE(eventually([&] { return field.textBeforeCaret() == u"é😀x"; })) << "the caret after x";
    module.send("text 2 2 é😀x!");
    EXPECT_TRUE(eventually([&] { return field.textBeforeCaret() == u"é😀"; })) << "the caret after 😀";
    EXPECT_FALSE(keyboard.isSecureEventInputEnabled());

    module.send("focus 1");
    EXPECT_TRUE(eventually([&] { return keyboard.isSecureEventInputEnabled(); }));
    EXPECT_EQ(field.textBeforeCaret(), std::nullopt);
    EXPECT_EQ(field.removeBeforeCaret(u"//note").outcome, FocusedField::Removal::unreadable);
}

// A click in a GTK 3 field tells the caret from before it; what shows it is
// the field's reset, which KWin passes on. A reset the program's own edit
// may have caused moves nothing until the field shows that edit.
TEST_F(Fcitx5KeyboardTest, AResetMovesTheCaretUnlessTheProgramsEditIsStillToShow)
{
    std::atomic<int> moves{0};
    keyboard.setCaretMovedObserver([&] { ++moves; });
    module.send("focus 0");
    module.send("text 6 6 hello\\s");
    ASSERT_TRUE(eventually([&] { return field.textBeforeCaret() == u"hello "; }));

    module.send("reset");
    EXPECT_TRUE(eventually([&] { return moves == 1; })) << "a reset of the person's";

    ASSERT_TRUE(field.insertAtCaret(u"x"));
    ASSERT_EQ(module.next("commit"), "commit x");
    module.send("reset");
    module.send("text 7 7 hello\\sx");
    ASSERT_TRUE(eventually([&] { return field.textBeforeCaret() == u"hello x"; }));
    EXPECT_EQ(moves, 1) << "a reset while the program's text was on its way";

    module.send("reset");
    EXPECT_TRUE(eventually([&] { return moves == 2; })) << "a reset once the text showed";

    module.send("blur");
    module.send("reset");
    module.send("focus 0");
    module.send("text 1 1 y");
    ASSERT_TRUE(eventually([&] { return field.textBeforeCaret() == u"y"; }));
    EXPECT_EQ(moves, 2) << "a reset with no field focused";
}

TEST_F(Fcitx5KeyboardTest, ARemovalEndsWithTheModulesAnswer)
{
    module.send("focus 0");
    module.send("text 6 6 //note");
    ASSERT_TRUE(eventually([&] { return field.textBeforeCaret() == u"//note"; }));
    struct Case {
        const char* answer;
        FocusedField::Removal outcome;
    };
    for (const Case test :
         {Case{"removed", FocusedField::Removal::removed}, Case{"notThere", FocusedField::Removal::notThere},
          Case{"unreadable", FocusedField::Removal::unreadable}}) {
        auto removal = std::async(std::launch::async, [&] { return field.removeBeforeCaret(u"//note"); });
        const std::string request = module.next("remove");
        ASSERT_TRUE(request.ends_with(" //note")) << request;
        const std::string id = request.substr(7, request.size() - 7 - 7);
        module.send("done " + id + " " + test.answer);
        EXPECT_EQ(removal.get().outcome, test.outcome) << test.answer;
    }
    // The module went: nothing is waited for.
    std::promise<void> fieldLeft;
    keyboard.setFieldLeftObserver([&] { fieldLeft.set_value(); });
    keyboard.sync();
    module.close();
    EXPECT_EQ(fieldLeft.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(field.removeBeforeCaret(u"//note").outcome, FocusedField::Removal::unreadable);
    EXPECT_FALSE(field.insertAtCaret(u"text"));
}

TEST_F(Fcitx5KeyboardTest, PostedKeysReachTheModuleInOrder)
{
    module.send("focus 0");
    ASSERT_TRUE(eventually([&] { return keyboard.hasField(); }));
    KeyEvent text = KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::a, true);
    text.setUnicodeString(u"é😀");
    keyboard.post(text);
    keyboard.post(KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::deleteKey, true));
    keyboard.post(KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, KeyCode::returnKey, true));
    EXPECT_EQ(module.next("commit"), "commit é😀");
    EXPECT_EQ(module.next("key"), "key 65288 0 0");
    EXPECT_EQ(module.next("key"), "key 65293 0 0");
}

// The chips go with the keys that pick them, as GNOME's popup shows them;
// the AI card's rows with blank ones.
TEST_F(Fcitx5KeyboardTest, APopupReachesTheModuleWithItsRowsAndTheirLabels)
{
    const IBusCaretPopup chips{.line = u"",
                               .rows = {u"Groceries — milk eggs", u"Recipes"},
                               .selectedRow = 1,
                               .labels = {u"⌃⌥1", u"⌃⌥2"},
                               .inField = u""};
    // The popup as the module reads it.
    const auto received = [&] {
        const std::string line = module.next("popup");
        std::vector<std::string> words;
        for (const std::string_view word : Fcitx5Wire::words(line)) {
            words.push_back(Fcitx5Wire::unescape(word));
        }
        return Fcitx5Popup::from({words.begin() + 1, words.end()});
    };
    keyboard.showPopup(chips);
    EXPECT_EQ(received(), (Fcitx5Popup{.selected = 1,
                                       .line = "",
                                       .rows = {"Groceries — milk eggs", "Recipes"},
                                       .labels = {"⌃⌥1", "⌃⌥2"},
                                       .inField = ""}));

    // The AI card's answer: the field shows it where there is no panel.
    keyboard.showPopup(IBusCaretPopup{.line = u"✦ fix this",
                                      .rows = {u"Fixed."},
                                      .selectedRow = std::nullopt,
                                      .labels = {},
                                      .inField = u"✦ Fixed."});
    EXPECT_EQ(received(), (Fcitx5Popup{.selected = std::nullopt,
                                       .line = "✦ fix this",
                                       .rows = {"Fixed."},
                                       .labels = {""},
                                       .inField = "✦ Fixed."}));
}

// A module and a program of different installs do not half understand each
// other: the program tells such a module nothing but its version, takes none
// of its keys, and lets it go at once (a module not connected passes every
// key, where an older one would hold the keys it waits for answers to); it
// remembers the version it met. The module of this version is heard.
TEST(Fcitx5KeyboardVersionTest, AModuleOfAnotherVersionIsLetGo)
{
    for (const int version : {Fcitx5Wire::version - 1, Fcitx5Wire::version + 1}) {
        SCOPED_TRACE(version);
        test::TempDir folder;
        Fcitx5Keyboard keyboard{folder / "socket"};
        std::atomic<bool> keySeen = false;
        auto tap = keyboard.createTap(EventTap::Placement::tailAppend, EventTap::Options::defaultTap,
                                      eventMaskBit(KeyEventType::keyDown),
                                      [&](const KeyEvent& event) -> std::optional<KeyEvent> {
                                          keySeen = true;
                                          return event;
                                      });
        {
            FakeModule other{folder / "socket"};
            // In one write: the keyboard may let go of it after the first line.
            other.send("hello " + std::to_string(version) + "\nfocus 0\ntext 6 6 //note\nkey 1 1 0 32 57 0");
            keyboard.swallowNext(SwallowableKeys(SwallowableKeys::triggerCanComplete, 1));
            EXPECT_EQ(other.linesUntilClosed(),
                      std::vector<std::string>{"hello " + std::to_string(Fcitx5Wire::version)});
        }
        EXPECT_FALSE(keyboard.isAddonConnected());
        EXPECT_EQ(keyboard.otherModuleVersion(), version);
        EXPECT_FALSE(keyboard.hasField());
        EXPECT_FALSE(keySeen);

        FakeModule same{folder / "socket"};
        same.send("hello " + std::to_string(Fcitx5Wire::version));
        ASSERT_TRUE(keyboard.waitUntilConnected(5s));
        EXPECT_EQ(same.next("lead"), "lead //");
        EXPECT_EQ(keyboard.otherModuleVersion(), 0);
    }
}

}  // namespace
}  // namespace qm
