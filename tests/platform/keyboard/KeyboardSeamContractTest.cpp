// What every keyboard behind the seam (EventTapFactory, SyntheticEventPoster)
// does alike, checked once against each: the stand-in desktop's, the X11
// keyboard on the test's private X server, and the input method keyboard in a
// headless GNOME Shell. A person types through each desktop's own keyboard.

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/StandInKeyboardRig.h"
#include "platform/keyboard/TapLog.h"
#include "platform/linux/ibus/IBusKeyboardRig.h"
#include "platform/linux/keyboard/X11KeyboardRig.h"

namespace qm::test {
namespace {

constexpr EventMask keyDowns = eventMaskBit(KeyEventType::keyDown);
constexpr EventMask keyDownsAndUps = keyDowns | eventMaskBit(KeyEventType::keyUp);

template <typename Rig> class KeyboardSeamContractTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Rig::SetUpTestSuite(); }
    static void TearDownTestSuite() { Rig::TearDownTestSuite(); }

    void SetUp() override
    {
        if (const std::string whyNot = rig.unavailable(); !whyNot.empty()) {
            GTEST_SKIP() << whyNot;
        }
        // As the capture road says while a capture opens: a keyboard that must
        // know ahead which keys a tap may swallow (X11's grabs) holds them all.
        keyboard().swallowNext(SwallowableKeys(SwallowableKeys::everyTypingKey, 1));
    }

    EventTapFactory& keyboard() { return rig.keyboard(); }

    // A tap that writes "<name> <text>" for a press, "<name> ↑" for a
    // release, and passes the key, or swallows the press whose text is `swallowed`.
    std::shared_ptr<EventTap> tap(const std::string& name, EventTap::Placement placement,
                                  EventTap::Options options = EventTap::Options::defaultTap,
                                  const std::string& swallowed = {}, EventMask mask = keyDowns)
    {
        return keyboard().createTap(
            placement, options, mask,
            [this, name, swallowed](const KeyEvent& event) -> std::optional<KeyEvent> {
                if (event.type() != KeyEventType::keyDown) {
                    log.add(name + " ↑");
                    return event;
                }
                log.add(name + " " + event.text());
                if (event.text() == swallowed) {
                    return std::nullopt;
                }
                return event;
            });
    }

    void post(std::uint16_t keyCode, std::u16string_view text)
    {
        for (const bool down : {true, false}) {
            KeyEvent event = KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState, keyCode, down);
            event.setUnicodeString(text);
            rig.poster().post(event);
        }
    }

    Rig rig;
    TapLog log;
};

using Keyboards = ::testing::Types<StandInKeyboardRig, X11KeyboardRig, IBusKeyboardRig>;

class KeyboardNames {
public:
    template <typename Rig> static std::string GetName(int) { return Rig::name; }
};

TYPED_TEST_SUITE(KeyboardSeamContractTest, Keyboards, KeyboardNames);

// Made in the order A (at the tail), B (at the head, listen-only), C (at the
// tail), the taps see every press B, A, C; B answers nothing, which a
// listen-only tap may, and the key still reaches the field. C asked for
// releases too, and gets them.
TYPED_TEST(KeyboardSeamContractTest, TapsSeeKeysInPlacementOrderAndAListenOnlyAnswerIsIgnored)
{
    const auto a = this->tap("A", EventTap::Placement::tailAppend);
    const auto b =
        this->keyboard().createTap(EventTap::Placement::headInsert, EventTap::Options::listenOnly, keyDowns,
                                   [this](const KeyEvent& event) -> std::optional<KeyEvent> {
                                       this->log.add("B " + event.text());
                                       return std::nullopt;
                                   });
    const auto c =
        this->tap("C", EventTap::Placement::tailAppend, EventTap::Options::defaultTap, {}, keyDownsAndUps);

    this->rig.type('a');
    ASSERT_TRUE(this->log.waitForLines(4));
    this->rig.type('c');
    ASSERT_TRUE(this->log.waitForLines(8));
    EXPECT_EQ(this->rig.waitForField("ac"), "ac");
    EXPECT_EQ(this->log.lines(),
              (std::vector<std::string>{"B a", "A a", "C a", "C ↑", "B c", "A c", "C c", "C ↑"}));
}

// A swallows the press of "b": the tap after it never sees it, nor does the
// field; its release still reaches the taps that asked for releases, and the
// keys on either side go everywhere.
TYPED_TEST(KeyboardSeamContractTest, ASwallowedKeyGoesToNoLaterTapNorTheField)
{
    const auto c =
        this->tap("C", EventTap::Placement::tailAppend, EventTap::Options::defaultTap, {}, keyDownsAndUps);
    const auto a = this->tap("A", EventTap::Placement::headInsert, EventTap::Options::defaultTap, "b");

    for (const char key : {'a', 'b', 'c'}) {
        this->rig.type(key);
    }
    ASSERT_TRUE(this->log.waitForLines(8));
    EXPECT_EQ(this->rig.waitForField("ac"), "ac");
    EXPECT_EQ(this->log.lines(),
              (std::vector<std::string>{"A a", "C a", "C ↑", "A b", "C ↑", "A c", "C c", "C ↑"}));
}

// As while a trigger is taken out of the field: the tap swallows every key
// the person types but lets ours through. What this process posts reaches
// the field whole and in the order posted, and a tap that sees it (a
// keyboard may also send it past the taps) sees it tagged as ours and as posted.
TYPED_TEST(KeyboardSeamContractTest, PostedKeysArriveInOrderAndPassTheTapsUntouched)
{
    std::string oursSeen;
    std::mutex mutex;
    const auto tap =
        this->keyboard().createTap(EventTap::Placement::headInsert, EventTap::Options::defaultTap, keyDowns,
                                   [&](const KeyEvent& event) -> std::optional<KeyEvent> {
                                       if (!event.isOurs()) {
                                           this->log.add("swallowed " + event.text());
                                           return std::nullopt;
                                       }
                                       std::lock_guard lock(mutex);
                                       oursSeen += event.text();
                                       return event;
                                   });
    this->rig.type('a');
    ASSERT_TRUE(this->log.waitForLines(1));

    this->post(KeyCode::x, u"x");
    this->post(KeyCode::z, u"z");
    this->post(KeyCode::d, u"d");
    EXPECT_EQ(this->rig.waitForField("xzd"), "xzd");
    std::lock_guard lock(mutex);
    if (!oursSeen.empty()) {
        EXPECT_EQ(oursSeen, "xzd");
    }
    EXPECT_EQ(this->log.lines(), std::vector<std::string>{"swallowed a"});
}

// Work a callback hands to performAfterEvent runs on the callback's thread
// once the key has been answered, passed or swallowed: after the callback
// returned and before the next key reaches the taps. Outside a callback it
// runs at once.
TYPED_TEST(KeyboardSeamContractTest, WorkHandedOnFromACallbackRunsOnceTheKeyIsAnswered)
{
    bool ranAtOnce = false;
    this->keyboard().performAfterEvent([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);

    const auto tap = this->keyboard().createTap(
        EventTap::Placement::tailAppend, EventTap::Options::defaultTap, keyDowns,
        [this](const KeyEvent& event) -> std::optional<KeyEvent> {
            const std::string text = event.text();
            this->log.add("tap " + text);
            this->keyboard().performAfterEvent([this, text, thread = std::this_thread::get_id()] {
                this->log.add("after " + text + (std::this_thread::get_id() == thread ? "" : " elsewhere"));
            });
            this->log.add("returns " + text);
            if (text == "b") {
                return std::nullopt;
            }
            return event;
        });

    for (const char key : {'a', 'b', 'c'}) {
        this->rig.type(key);
    }
    ASSERT_TRUE(this->log.waitForLines(9));
    EXPECT_EQ(this->rig.waitForField("ac"), "ac");
    EXPECT_EQ(this->log.lines(),
              (std::vector<std::string>{"tap a", "returns a", "after a", "tap b", "returns b", "after b",
                                        "tap c", "returns c", "after c"}));
}

}  // namespace
}  // namespace qm::test
