// A field that tells the engine its text late. A window just opened on GNOME
// Wayland may type the first keys itself, before the desktop hands its field
// to the input method, and tell the engine its text only after the engine's
// own first keys there; a browser just started tells each character well
// after it. The application here talks to the input method daemon itself (as
// Qt's client does), so the test says when its text is told: a trigger begun
// by the window still completes, and a late text does not let the next
// character overtake a key sent before it.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <ibus.h>

#include "base/Text.h"
#include "capture/PassiveTriggerWatch.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/linux/ibus/IBusEngineSession.h"
#include "platform/linux/ibus/IBusFocusedField.h"
#include "platform/linux/ibus/IBusKeyboard.h"
#include "platform/linux/ibus/IBusScriptedClient.h"
#include "platform/linux/ibus/IBusTestDesktop.h"
#include "platform/sim/runtime/SimClock.h"
#include "support/HeadlessGnomeShell.h"
#include "support/StandInRecords.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::HeadlessGnomeShell;

// An application's field on the daemon's bus: the text the engine commits
// lands at its end, and it tells its text only when asked to.
class DirectClientField {
public:
    DirectClientField()
    {
        g_main_context_push_thread_default(context_);
        bus_ = ibus_bus_new();
        input_ = ibus_bus_create_input_context(bus_, "late-field-text-test");
        if (input_ != nullptr) {
            ibus_input_context_set_capabilities(input_, IBUS_CAP_FOCUS | IBUS_CAP_SURROUNDING_TEXT);
            g_signal_connect(input_, "commit-text",
                             G_CALLBACK(+[](IBusInputContext*, IBusText* text, gpointer self) {
                                 auto* field = static_cast<DirectClientField*>(self);
                                 field->text_ += ibus_text_get_text(text);
                                 field->received_.push_back(std::string("text ") + ibus_text_get_text(text));
                                 field->changed();
                             }),
                             this);
            g_signal_connect(input_, "delete-surrounding-text",
                             G_CALLBACK(+[](IBusInputContext*, gint offset, guint count, gpointer self) {
                                 auto* field = static_cast<DirectClientField*>(self);
                                 field->received_.push_back("delete " + std::to_string(offset) + " " +
                                                            std::to_string(count));
                                 if (offset == -static_cast<gint>(count)) {
                                     field->eraseBeforeCaret(count);
                                 }
                                 field->changed();
                             }),
                             this);
            g_signal_connect(
                input_, "forward-key-event",
                G_CALLBACK(+[](IBusInputContext*, guint keyval, guint, guint state, gpointer self) {
                    auto* field = static_cast<DirectClientField*>(self);
                    if ((state & IBUS_RELEASE_MASK) == 0) {
                        field->received_.push_back(std::string("key ") + ibus_keyval_name(keyval));
                        if (keyval == IBUS_KEY_BackSpace) {
                            field->eraseBeforeCaret(1);
                            field->changed();
                        }
                    }
                }),
                this);
        }
    }
    ~DirectClientField()
    {
        if (input_ != nullptr) {
            ibus_input_context_focus_out(input_);
            ibus_proxy_destroy(IBUS_PROXY(input_));
            g_object_unref(input_);
        }
        g_object_unref(bus_);
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_main_context_unref(context_);
    }
    DirectClientField(const DirectClientField&) = delete;
    DirectClientField& operator=(const DirectClientField&) = delete;

    bool connected() const { return input_ != nullptr; }

    // The field takes the keyboard holding `text`, which the window typed
    // itself, and tells nothing of it yet.
    void focus(const std::string& text)
    {
        text_ = text;
        ibus_input_context_focus_in(input_);
    }
    // Whether `reached` came true within 10 s, this client's events handled meanwhile.
    bool waitFor(const std::function<bool()>& reached) { return test::iterateUntil(context_, reached); }
    // A key typed while the engine has the field, pressed and released: its
    // evdev code on the desktop's French layout. Whether the engine took it.
    bool type(char32_t c)
    {
        const std::optional<bool> taken = test::typeOnFrenchLayout(input_, c);
        if (!taken) {
            ADD_FAILURE() << "no key for U+" << std::hex << static_cast<std::uint32_t>(c);
        }
        return taken.value_or(false);
    }
    // Tells `text` with the caret at its end, once the engine asked for the field's text.
    bool tell(const std::string& text)
    {
        if (!waitFor([this] { return ibus_input_context_needs_surrounding_text(input_) != FALSE; })) {
            return false;
        }
        sendText(text);
        return true;
    }
    const std::string& text() const { return text_; }
    // From now on the field tells its text after each change it takes.
    void tellEachChange() { tellsChanges_ = true; }
    // The window types `typed` itself at the caret: a key whose press went
    // past the engine, as one typed the moment the person switched to it.
    void windowTypes(const std::string& typed)
    {
        text_ += typed;
        changed();
    }
    // The release of a key pressed before the engine had the field.
    void release(char32_t c, guint keycode, guint state)
    {
        ibus_input_context_process_key_event(input_, ibus_unicode_to_keyval(c), keycode,
                                             state | IBUS_RELEASE_MASK);
    }
    // Whether the field got everything the engine sent before now: an answer
    // to a key comes behind all the engine sent before it.
    bool receivedAllSent()
    {
        press(IBUS_KEY_Shift_L, 42);
        return waitFor([] { return true; });
    }
    // What reached the field, in order: "text …" committed, "key …" presses forwarded.
    const std::vector<std::string>& received() const { return received_; }

    // A key without text (End, an arrow), pressed and released.
    void press(guint keyval, guint keycode)
    {
        ibus_input_context_process_key_event(input_, keyval, keycode, 0);
        ibus_input_context_process_key_event(input_, keyval, keycode, IBUS_RELEASE_MASK);
    }

private:
    void eraseBeforeCaret(guint codePoints)
    {
        for (; codePoints > 0 && !text_.empty(); --codePoints) {
            // The caret is at the end: one UTF-8 sequence back.
            std::size_t start = text_.size() - 1;
            while (start > 0 && (static_cast<unsigned char>(text_[start]) & 0xC0) == 0x80) {
                --start;
            }
            text_.erase(start);
        }
    }
    void sendText(const std::string& text)
    {
        const auto length = static_cast<guint>(g_utf8_strlen(text.c_str(), -1));
        ibus_input_context_set_surrounding_text(input_, ibus_text_new_from_string(text.c_str()), length,
                                                length);
    }
    void changed()
    {
        if (tellsChanges_) {
            sendText(text_);
        }
    }

    GMainContext* context_ = g_main_context_new();
    IBusBus* bus_ = nullptr;
    IBusInputContext* input_ = nullptr;
    std::string text_;
    std::vector<std::string> received_;
    bool tellsChanges_ = false;
};

constexpr EventMask keyDowns = eventMaskBit(KeyEventType::keyDown);

// A trigger watch fed by the engine's key presses and told of each new
// field's text, as the program's capture road has it.
struct EngineTriggerWatch {
    explicit EngineTriggerWatch(IBusKeyboard& keyboard)
    {
        keyboard.setNewFieldObserver([this](std::u16string_view before) { watch.startField(before); });
        tap = keyboard.createTap(EventTap::Placement::tailAppend, EventTap::Options::listenOnly, keyDowns,
                                 [this](const KeyEvent& event) -> std::optional<KeyEvent> {
                                     (void)watch.offerKey(event);
                                     return event;
                                 });
    }

    SimClock clock;
    test::StandInRecords stage;
    const CaptureTargetRegistry registry = stage.standardTargets();
    PassiveTriggerWatch watch{clock, registry};
    std::shared_ptr<EventTap> tap;
};

// The desktop with the engine registered and its layout as the input source.
class LateFieldTextWaylandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HeadlessGnomeShell::installed()) {
            GTEST_SKIP() << "gnome-shell is not installed (scripts/setup installs it)";
        }
        desktop_.emplace();
        keyboard_.emplace();
        ASSERT_TRUE(keyboard_->engine().waitUntilRegistered(30s)) << "the engine did not get its bus name";
        desktop_->useOurLayout();
    }

    // `field` takes the keyboard holding a text of its own (the daemon passes
    // a text on only when it differs from the last one its engine was told),
    // and tells it once the engine has the field. The text is returned.
    std::string focusWithOwnText(DirectClientField& field)
    {
        const std::string text = "ok" + std::to_string(++texts_) + " ";
        field.focus(text);
        const bool focused = field.waitFor([this] {
            return test::onEngine(keyboard_->engine(),
                                  [this] { return keyboard_->engine().hasFocusedField(); });
        });
        EXPECT_TRUE(focused && field.tell(text)) << "the engine did not get the field";
        return text;
    }

    std::optional<test::IBusTestDesktop> desktop_;
    std::optional<IBusKeyboard> keyboard_;
    int texts_ = 0;
};

TEST_F(LateFieldTextWaylandTest, ATriggerBegunByTheWindowCompletesWhenItsTextComesAfterTheFirstKeys)
{
    IBusKeyboard& keyboard = *keyboard_;

    EngineTriggerWatch watched(keyboard);
    PassiveTriggerWatch& watch = watched.watch;

    struct Case {
        const char* what;
        std::string windowTyped;  // before the engine had the field
        std::u32string keys;      // through the engine
        // After this many of the keys the field first tells its text as it
        // stood before them (0: it tells only its text after all of them).
        std::size_t staleReportAfter;
        bool completes;  // "//note" then stands before the caret for the watch
    };
    const Case cases[] = {
        {"the window typed the first slash, its text told after the keys", "/", U"/note", 0, true},
        {"the window typed the first slash, its text first told from before the keys", "/", U"/note", 1,
         true},
        {"the window typed other text, its text told after the keys", "ok ", U"//note", 0, true},
        {"the window typed nothing, its text told after the keys", "", U"/note", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectClientField field;
        ASSERT_TRUE(field.connected());
        field.focus(c.windowTyped);
        ASSERT_TRUE(field.waitFor([&] {
            return test::onEngine(keyboard.engine(), [&] { return keyboard.engine().hasFocusedField(); });
        }));
        for (std::size_t i = 0; i < c.keys.size(); ++i) {
            ASSERT_TRUE(field.type(c.keys[i]));
            if (i + 1 == c.staleReportAfter) {
                ASSERT_TRUE(field.tell(c.windowTyped));
                ASSERT_TRUE(field.waitFor([&] {
                    return test::onEngine(keyboard.engine(),
                                          [&] { return keyboard.engine().surroundingText(); })
                        .has_value();
                }));
            }
        }
        const std::string shown = c.windowTyped + std::string(c.keys.begin(), c.keys.end());
        ASSERT_TRUE(field.waitFor([&] { return field.text() == shown; })) << field.text();
        ASSERT_TRUE(field.tell(shown));
        // Once the engine has the text, the watch has heard of it.
        ASSERT_TRUE(field.waitFor([&] {
            return test::onEngine(keyboard.engine(), [&] {
                const auto surrounding = keyboard.engine().surroundingText();
                return surrounding && surrounding->text.size() == shown.size();
            });
        }));
        EXPECT_EQ(watch.terminatorCanComplete(), c.completes);
    }
    watched.tap->invalidate();
    keyboard.setNewFieldObserver({});
    ASSERT_TRUE(keyboard.sync());
}

TEST_F(LateFieldTextWaylandTest, ACharacterTypedAfterAKeyGoesBehindItWhenTheFieldTellsTheEnginesOwnTextLate)
{
    IBusKeyboard& keyboard = *keyboard_;
    auto engineHas = [&keyboard](const std::u16string& text) {
        return test::onEngine(keyboard.engine(), [&] {
            const auto surrounding = keyboard.engine().surroundingText();
            return surrounding && surrounding->text == text;
        });
    };

    DirectClientField field;
    ASSERT_TRUE(field.connected());
    field.focus("ok ");
    ASSERT_TRUE(field.waitFor([&] {
        return test::onEngine(keyboard.engine(), [&] { return keyboard.engine().hasFocusedField(); });
    }));
    ASSERT_TRUE(field.tell("ok "));
    ASSERT_TRUE(field.waitFor([&] { return engineHas(u"ok "); }));
    ASSERT_TRUE(field.type(U'k'));
    ASSERT_TRUE(field.waitFor([&] { return field.text() == "ok k"; })) << field.text();

    field.press(IBUS_KEY_End, 107);
    // The field tells the text the engine itself put there, after the
    // End the engine sent, which the field may not have taken yet.
    ASSERT_TRUE(field.tell("ok k"));
    ASSERT_TRUE(field.waitFor([&] { return engineHas(u"ok k"); }));
    ASSERT_TRUE(field.type(U'o'));
    ASSERT_TRUE(field.waitFor([&] { return field.received().size() >= 3; }));
    const std::vector<std::string> expected = {"text k", "key End", "key o"};
    EXPECT_EQ(field.received(), expected);
    ASSERT_TRUE(keyboard.sync());
}

// A field that tells each change late: its change for the first of two keys
// the engine sent comes after the second, which may still wait in its queue.
// Its text as the engine's own texts left it may come later still, behind
// both keys: that is no change of theirs. The next character goes as text
// only once the field told a change per key.
TEST_F(LateFieldTextWaylandTest, ACharacterGoesAsTextOnlyOnceTheFieldToldAChangePerKeySent)
{
    IBusKeyboard& keyboard = *keyboard_;
    auto engineHas = [&keyboard](const std::string& text) {
        return test::onEngine(keyboard.engine(), [&] {
            const auto surrounding = keyboard.engine().surroundingText();
            return surrounding && surrounding->text == std::u16string(text.begin(), text.end());
        });
    };

    struct Case {
        const char* what;
        std::string typed;  // committed as text before the BackSpaces
        // Whether the field told its text as the focus came (else its first
        // report is one of those below), and the text typed before the
        // BackSpaces were sent.
        bool toldAtFocus;
        bool typedToldFirst;
        // What it told after both were sent, behind its text before the typing.
        std::vector<std::string> told;
        const char* next;  // how the character typed then reached the field
    };
    const std::vector<std::string> typedThenFirstBackSpace = {"k", "kt", "k"};
    const Case cases[] = {
        {"the change of the first BackSpace told", "k", true, true, {""}, "key o"},
        {"the changes of both BackSpaces told", "k", true, true, {"", "-"}, "text o"},
        {"each text typed told late, then the change of the first BackSpace", "kt", true, false,
         typedThenFirstBackSpace, "key o"},
        {"a field's first report late, then the change of the first BackSpace", "kt", false, false,
         typedThenFirstBackSpace, "key o"},
        {"a field's first report late, then the changes of both BackSpaces",
         "kt",
         false,
         false,
         {"k", "kt", "k", ""},
         "text o"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectClientField field;
        ASSERT_TRUE(field.connected());
        std::string before = "ok" + std::to_string(++texts_) + " ";
        if (c.toldAtFocus) {
            before = focusWithOwnText(field);
            ASSERT_TRUE(field.waitFor([&] { return engineHas(before); }));
        } else {
            field.focus(before);
            ASSERT_TRUE(field.waitFor([&] {
                return test::onEngine(keyboard.engine(), [&] { return keyboard.engine().hasFocusedField(); });
            }));
        }
        std::vector<std::string> expected;
        for (const char typed : c.typed) {
            ASSERT_TRUE(field.type(static_cast<char32_t>(typed)));
            expected.push_back(std::string("text ") + typed);
        }
        ASSERT_TRUE(field.waitFor([&] { return field.text() == before + c.typed; })) << field.text();
        if (c.typedToldFirst) {
            ASSERT_TRUE(field.tell(before + c.typed));
            ASSERT_TRUE(field.waitFor([&] { return engineHas(before + c.typed); }));
        }

        field.press(IBUS_KEY_BackSpace, 14);
        field.press(IBUS_KEY_BackSpace, 14);
        std::string told;
        for (const std::string& text : c.told) {
            // "-": the text before the typing, its last character gone too.
            told = text == "-" ? before.substr(0, before.size() - 1) : before + text;
            ASSERT_TRUE(field.tell(told));
        }
        ASSERT_TRUE(field.waitFor([&] { return engineHas(told); }));
        ASSERT_TRUE(field.type(U'o'));
        expected.insert(expected.end(), {"key BackSpace", "key BackSpace", c.next});
        ASSERT_TRUE(field.waitFor([&] { return field.received().size() >= expected.size(); }));
        EXPECT_EQ(field.received(), expected);
    }
    ASSERT_TRUE(keyboard.sync());
}

// A key that may change nothing (Return in a one-line entry) is never told
// of, however long the field takes: the characters after it go as keys,
// behind it, until the field told a change for each key after it and shows
// them; then they go as text again. A report on its way from before a
// BackSpace shows the same characters as one after the character typed
// again: it is not taken for the field having shown them all.
TEST_F(LateFieldTextWaylandTest, CharactersAfterAKeyThatMayChangeNothingGoAsKeysUntilTheyShow)
{
    IBusKeyboard& keyboard = *keyboard_;
    // What the field does, in order: a character typed, a key pressed, its
    // text told (after the field's own text), or a pause.
    struct Step {
        enum class Kind { type, press, tell, pause } kind;
        char32_t character = 0;
        std::uint32_t keyval = 0;
        std::uint32_t keycode = 0;
        std::string told;
    };
    const auto type = [](char32_t c) { return Step{Step::Kind::type, c, 0, 0, {}}; };
    const auto press = [](std::uint32_t keyval, std::uint32_t keycode) {
        return Step{Step::Kind::press, 0, keyval, keycode, {}};
    };
    const Step pause{Step::Kind::pause, 0, 0, 0, {}};
    const auto tell = [](std::string text) { return Step{Step::Kind::tell, 0, 0, 0, std::move(text)}; };
    const Step returnKey = press(IBUS_KEY_Return, 28);
    const Step backSpace = press(IBUS_KEY_BackSpace, 14);
    struct Case {
        const char* what;
        std::vector<Step> steps;
        std::vector<std::string> received;
    };
    const Case cases[] = {
        {"a field slower than any moment the engine could allow a key",
         {type(U'k'), tell("k"), returnKey, pause, type(U'o'), tell("ko"), type(U'k')},
         {"text k", "key Return", "key o", "text k"}},
        {"the change of a character told after a BackSpace and the character again went",
         {returnKey, type(U'k'), backSpace, type(U'k'), tell("k"), type(U'o'), tell(""), tell("k"),
          tell("ko"), type(U'k')},
         {"key Return", "key k", "key BackSpace", "key k", "key o", "text k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DirectClientField field;
        ASSERT_TRUE(field.connected());
        const std::string before = focusWithOwnText(field);
        for (const Step& step : c.steps) {
            switch (step.kind) {
            case Step::Kind::type:
                ASSERT_TRUE(field.type(step.character));
                break;
            case Step::Kind::press:
                field.press(step.keyval, step.keycode);
                break;
            case Step::Kind::tell:
                ASSERT_TRUE(field.tell(before + step.told));
                break;
            case Step::Kind::pause:
                std::this_thread::sleep_for(300ms);
                break;
            }
        }
        ASSERT_TRUE(field.waitFor([&] { return field.received().size() >= c.received.size(); }));
        EXPECT_EQ(field.received(), c.received);
    }
    ASSERT_TRUE(keyboard.sync());
}

// The removal of a trigger goes right after the person's last key, which the
// engine passed on as text: where the desktop applies the engine's text a
// batch at a time (a deletion before the text of its batch) and its keys at
// the next frame, a deletion or a BackSpace sent before the field has taken
// that text takes the character before it, or lands before it. So nothing
// goes before the field shows the text typed: neither the focused field's
// removal, which then goes as one deletion, nor Delete keys posted, which go
// as BackSpaces.
TEST_F(LateFieldTextWaylandTest, RemovalsGoOnlyOnceTheFieldShowsTheTextTypedBeforeThem)
{
    IBusKeyboard& keyboard = *keyboard_;
    IBusFocusedField focusedField(keyboard.engine());
    const std::vector<std::string> backSpaces(6, "key BackSpace");

    struct Case {
        const char* what;
        bool toldBefore;    // the field told its text before the keys
        bool throughField;  // the focused field's removal, else six Delete keys posted
        std::vector<std::string> sent;
    };
    const Case cases[] = {
        {"the field's removal, in a field that told its text", true, true, {"delete -6 6"}},
        {"Delete keys, in a field that told its text", true, false, backSpaces},
        // Its first report is the text typed, and shows it: one deletion too.
        {"the field's removal, in a field that told no text yet", false, true, {"delete -6 6"}},
        {"Delete keys, in a field that told no text yet", false, false, backSpaces},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A text of its own: the daemon passes a text on only when it differs
        // from the last one its engine was told, the case before's included.
        const std::string before = "ok" + std::to_string(&c - cases) + " ";
        DirectClientField field;
        ASSERT_TRUE(field.connected());
        field.focus(before);
        ASSERT_TRUE(field.waitFor([&] {
            return test::onEngine(keyboard.engine(), [&] { return keyboard.engine().hasFocusedField(); });
        }));
        if (c.toldBefore) {
            ASSERT_TRUE(field.tell(before));
            ASSERT_TRUE(field.waitFor([&] {
                return test::onEngine(keyboard.engine(),
                                      [&] { return keyboard.engine().surroundingText().has_value(); });
            }));
        }
        for (const char32_t key : std::u32string(U"//note")) {
            ASSERT_TRUE(field.type(key));
        }
        ASSERT_TRUE(field.waitFor([&] { return field.text() == before + "//note"; })) << field.text();
        const std::size_t typed = field.received().size();

        std::future<FocusedField::Removal> removal;
        if (c.throughField) {
            removal = std::async(std::launch::async,
                                 [&] { return focusedField.removeBeforeCaret(u"//note").outcome; });
        } else {
            for (int i = 0; i < 6; ++i) {
                for (const bool down : {true, false}) {
                    keyboard.post(KeyEvent::keyboardEvent(KeyEventSourceState::hidSystemState,
                                                          KeyCode::deleteKey, down));
                }
            }
        }
        // Whatever reached the engine's thread by now has sent nothing.
        ASSERT_TRUE(keyboard.sync());
        ASSERT_TRUE(field.receivedAllSent());
        EXPECT_EQ(field.received().size(), typed) << field.received().back();

        field.tellEachChange();
        ASSERT_TRUE(field.tell(before + "//note"));
        if (c.throughField) {
            EXPECT_EQ(removal.get(), FocusedField::Removal::removed);
        }
        EXPECT_TRUE(field.waitFor([&] { return field.text() == before; })) << field.text();
        std::vector<std::string> sent(field.received().begin() + static_cast<long>(typed),
                                      field.received().end());
        EXPECT_EQ(sent, c.sent);
    }
    ASSERT_TRUE(keyboard.sync());
}

// The person switches to the engine and types at once: the slashes' presses
// pass the engine by (the daemon is still giving it the field), the window
// types them itself, and one's release reaches the engine after the field
// told them. The watch takes the field's text again: "//note" completes.
TEST_F(LateFieldTextWaylandTest, KeysPressedBeforeTheEngineHadTheFieldStillFormTheTrigger)
{
    IBusKeyboard& keyboard = *keyboard_;
    EngineTriggerWatch watched(keyboard);
    PassiveTriggerWatch& watch = watched.watch;
    DirectClientField field;
    ASSERT_TRUE(field.connected());
    const std::string before = focusWithOwnText(field);
    field.tellEachChange();
    const auto engineShows = [&](const std::string& shown) {
        return field.waitFor([&] {
            return test::onEngine(keyboard.engine(), [&] {
                const auto surrounding = keyboard.engine().surroundingText();
                return surrounding && surrounding->text == text::toUtf16(shown);
            });
        });
    };
    field.windowTypes("/");
    ASSERT_TRUE(engineShows(before + "/"));
    field.windowTypes("/");
    ASSERT_TRUE(engineShows(before + "//"));
    field.release(U'/', 52, IBUS_SHIFT_MASK);
    for (const char32_t c : std::u32string(U"note")) {
        ASSERT_TRUE(field.type(c));
    }
    ASSERT_TRUE(engineShows(before + "//note")) << field.text();
    // The watch takes the field's report after the engine stored it.
    EXPECT_TRUE(field.waitFor(
        [&] { return test::onEngine(keyboard.engine(), [&] { return watch.terminatorCanComplete(); }); }));
    watched.tap->invalidate();
    keyboard.setNewFieldObserver({});
    ASSERT_TRUE(keyboard.sync());
}

}  // namespace
}  // namespace qm
