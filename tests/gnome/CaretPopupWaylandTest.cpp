// Where the desktop draws the engine's popup once a trigger came out of the
// field: at the caret after the removal, not where the trigger ended. The
// field here is an application of the test's own on the daemon's bus, so the
// test says where its caret is; GNOME Shell draws the popup at the caret its
// panel was last told.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <gtest/gtest.h>
#include <ibus.h>

#include "platform/keyboard/KeyCode.h"
#include "platform/linux/ibus/IBusKeyboardEngine.h"
#include "platform/linux/ibus/IBusScriptedClient.h"
#include "platform/linux/ibus/IBusTestDesktop.h"
#include "support/HeadlessGnomeShell.h"
#include "support/SlowerBuild.h"
#include "support/TempDir.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::HeadlessGnomeShell;
using SteadyClock = std::chrono::steady_clock;

// The caret of the field, on the screen: each character moves it `advance` to the right.
constexpr int caretLeft = 300;
constexpr int caretTop = 300;
constexpr int caretHeight = 20;
constexpr int advance = 12;

// A field on the daemon's bus. It tells its caret after each character it
// takes. With no text to tell (a terminal's way) the engine takes a trigger
// out with BackSpaces, after which it tells its caret or not; a field that
// tells its text has the trigger deleted at once, and tells its caret a
// change late (the caret it had before, as a GTK 4 text view does), or
// tells only its text after the deletion (a GTK entry through the desktop).
class PlacedCaretField {
public:
    enum class Telling {
        textlessAfterErase,
        textlessNotAfterErase,
        textOneChangeLate,
        textOnlyAfterDeletion
    };

    explicit PlacedCaretField(Telling telling) : telling_(telling)
    {
        g_main_context_push_thread_default(context_);
        bus_ = ibus_bus_new();
        input_ = ibus_bus_create_input_context(bus_, "caret-popup-test");
        if (input_ == nullptr) {
            return;
        }
        const bool givesText =
            telling_ == Telling::textOneChangeLate || telling_ == Telling::textOnlyAfterDeletion;
        ibus_input_context_set_capabilities(input_,
                                            IBUS_CAP_FOCUS | (givesText ? IBUS_CAP_SURROUNDING_TEXT : 0));
        g_signal_connect(input_, "delete-surrounding-text",
                         G_CALLBACK(+[](IBusInputContext*, gint offset, guint count, gpointer self) {
                             static_cast<PlacedCaretField*>(self)->deleteBeforeCaret(offset, count);
                         }),
                         this);
        g_signal_connect(input_, "commit-text",
                         G_CALLBACK(+[](IBusInputContext*, IBusText* text, gpointer self) {
                             static_cast<PlacedCaretField*>(self)->took(ibus_text_get_text(text));
                         }),
                         this);
        g_signal_connect(input_, "forward-key-event",
                         G_CALLBACK(+[](IBusInputContext*, guint keyval, guint, guint state, gpointer self) {
                             auto* field = static_cast<PlacedCaretField*>(self);
                             if ((state & IBUS_RELEASE_MASK) != 0) {
                                 return;
                             }
                             if (keyval == IBUS_KEY_BackSpace) {
                                 field->erase();
                             } else if (const gunichar c = ibus_keyval_to_unicode(keyval); c >= 0x20) {
                                 gchar utf8[8] = {};
                                 g_unichar_to_utf8(c, utf8);
                                 field->took(utf8);
                             }
                         }),
                         this);
        ibus_input_context_focus_in(input_);
        tellCaret();
    }
    ~PlacedCaretField()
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
    PlacedCaretField(const PlacedCaretField&) = delete;
    PlacedCaretField& operator=(const PlacedCaretField&) = delete;

    bool connected() const { return input_ != nullptr; }
    const std::string& text() const { return text_; }
    int caretX() const { return caretLeft + advance * static_cast<int>(g_utf8_strlen(text_.c_str(), -1)); }
    int toldCaretX() const { return told_; }

    // Whether `reached` came true within 10 s, this client's events handled meanwhile.
    bool waitFor(const std::function<bool()>& reached) { return test::iterateUntil(context_, reached); }

    // A key of the test desktop's French layout, pressed and released.
    void type(char32_t c) { ASSERT_TRUE(test::typeOnFrenchLayout(input_, c).has_value()); }
    // From now on it tells nothing of its caret, as Firefox after a text the
    // input method committed.
    void stopTellingCaret() { silent_ = true; }

private:
    void took(const std::string& typed)
    {
        text_ += typed;
        tellCaret();
    }
    void erase()
    {
        if (const gchar* last = g_utf8_find_prev_char(text_.c_str(), text_.c_str() + text_.size())) {
            text_.erase(static_cast<std::size_t>(last - text_.c_str()));
        }
        if (telling_ != Telling::textlessNotAfterErase) {
            tellCaret();
        }
    }
    // The caret is at the end of the text.
    void deleteBeforeCaret(gint offset, guint count)
    {
        const glong length = g_utf8_strlen(text_.c_str(), -1);
        if (offset < 0 && static_cast<glong>(count) == -offset && count <= length) {
            text_.erase(static_cast<std::size_t>(g_utf8_offset_to_pointer(text_.c_str(), length - count) -
                                                 text_.c_str()));
            if (telling_ == Telling::textOnlyAfterDeletion) {
                tellText();
                return;
            }
            tellCaret();
        }
    }
    void tellText()
    {
        const auto length = static_cast<guint>(g_utf8_strlen(text_.c_str(), -1));
        ibus_input_context_set_surrounding_text(input_, ibus_text_new_from_string(text_.c_str()), length,
                                                length);
    }
    void tellCaret()
    {
        if (silent_) {
            return;
        }
        told_ = caretX();
        if (telling_ == Telling::textOneChangeLate) {
            tellText();
            std::swap(told_, caretBefore_);
        } else if (telling_ == Telling::textOnlyAfterDeletion) {
            tellText();
        }
        ibus_input_context_set_cursor_location(input_, told_, caretTop, 2, caretHeight);
    }

    const Telling telling_;
    GMainContext* context_ = g_main_context_new();
    IBusBus* bus_ = nullptr;
    IBusInputContext* input_ = nullptr;
    std::string text_;
    int told_ = caretLeft;
    int caretBefore_ = caretLeft;
    bool silent_ = false;
};

// The leftmost column where `now` differs from `before` (same size), if any.
std::optional<int> leftmostChange(const HeadlessGnomeShell::Image& before,
                                  const HeadlessGnomeShell::Image& now)
{
    std::optional<int> left;
    for (int y = 0; y < now.height; ++y) {
        for (int x = 0; x < left.value_or(now.width); ++x) {
            const auto i = static_cast<std::size_t>(y * now.width + x);
            if (now.pixels[i] != before.pixels[i]) {
                left = x;
                break;
            }
        }
    }
    return left;
}

class CaretPopupWaylandTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HeadlessGnomeShell::installed()) {
            GTEST_SKIP() << "gnome-shell is not installed (scripts/setup installs it)";
        }
        desktop_.emplace();
        engine_.emplace([this](const KeyEvent& event) { return key(event); });
        ASSERT_TRUE(engine_->waitUntilRegistered(30s)) << "the engine did not get its bus name";
        desktop_->useOurLayout();
    }

    // The dispatcher's stand-in: "//note" and Space takes the trigger out and shows the popup.
    bool key(const KeyEvent& event)
    {
        if (event.type() != KeyEventType::keyDown) {
            return capturing_;
        }
        if (capturing_) {
            return true;
        }
        if (event.keyCode() == KeyCode::space && engine_->typedText().ends_with(u"//note")) {
            capturing_ = true;
            engine_->deleteBeforeCaret(u"//note");
            engine_->showPopup({u"note ▸ ▁", {u"Inbox", u"Groceries"}, 0, {}, {}});
            caretAtShow_ = engine_->caretRectangle();
            return true;
        }
        return false;
    }

    // The left edge, in the screen's coordinates, of what the strip at (x, y)
    // shows beyond `empty`, once `placed` holds of it. The bound only stops a
    // popup that never gets there: a sanitizer build on a loaded machine
    // takes seconds a screenshot and a move of the popup, and ran out of ten
    // seconds.
    std::optional<int> popupLeft(const HeadlessGnomeShell::Image& empty, int x, int y, int width,
                                 const std::filesystem::path& png, const std::function<bool(int)>& placed)
    {
        std::optional<int> left;
        for (const auto deadline = SteadyClock::now() + 10s * test::kSlowerBuild;
             SteadyClock::now() < deadline && !(left && placed(*left));) {
            left = leftmostChange(empty, desktop_->shell().screenshot(x, y, width, 80, png));
            if (left) {
                *left += x;
            }
        }
        return left;
    }

    // Hides the popup and waits until the strip shows `empty` again.
    void hidePopup(const HeadlessGnomeShell::Image& empty, int x, int y, int width,
                   const std::filesystem::path& png)
    {
        engine_->post([this] { engine_->hidePopup(); });
        for (const auto deadline = SteadyClock::now() + 10s;
             SteadyClock::now() < deadline && desktop_->shell().screenshot(x, y, width, 80, png) != empty;) {
        }
    }

    std::optional<test::IBusTestDesktop> desktop_;
    std::optional<IBusKeyboardEngine> engine_;
    bool capturing_ = false;  // engine thread
    // Where the desktop was told the caret is as the popup was asked for.
    std::optional<IBusCaretRectangle> caretAtShow_;  // engine thread
};

// The popup's left edge follows the caret it is drawn at; the test asks only
// that it be nearer the caret after the removal than the one before it.
TEST_F(CaretPopupWaylandTest, ThePopupSitsAtTheCaretLeftOnceTheTriggerIsOut)
{
    using Telling = PlacedCaretField::Telling;
    struct Case {
        const char* what;
        Telling telling;
    };
    const Case cases[] = {
        {"the field tells where its caret went", Telling::textlessAfterErase},
        {"the field does not tell where its caret went", Telling::textlessNotAfterErase},
        {"the field tells its caret a change late", Telling::textOneChangeLate},
        {"the field tells only its text after the deletion", Telling::textOnlyAfterDeletion},
    };
    const test::TempDir screenshots;
    const std::filesystem::path folder = screenshots.path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::onEngine(*engine_, [this] { return capturing_ = false; });
        PlacedCaretField field(c.telling);
        ASSERT_TRUE(field.connected());
        ASSERT_TRUE(field.waitFor(
            [this] { return test::onEngine(*engine_, [this] { return engine_->hasFocusedField(); }); }));
        for (const char32_t ch : std::u32string_view(U"ok //note")) {
            field.type(ch);
        }
        ASSERT_TRUE(field.waitFor([&] { return field.text() == "ok //note"; })) << field.text();
        const int triggerEnd = field.caretX();
        ASSERT_TRUE(field.waitFor([&] {
            return test::onEngine(*engine_, [&] {
                const auto caret = engine_->caretRectangle();
                return caret && caret->x == field.toldCaretX();
            });
        }));
        const int x = caretLeft - 100;
        const int y = caretTop + caretHeight + 2;
        const auto before = desktop_->shell().screenshot(x, y, 400, 80, folder / "caret-popup-before.png");

        field.type(U' ');
        ASSERT_TRUE(field.waitFor([&] { return field.text() == "ok "; })) << field.text();
        const int caretAfter = field.caretX();
        // Nearer the caret after the removal than the trigger's end.
        const int middle = (caretAfter + triggerEnd) / 2;
        const std::optional<int> left = popupLeft(before, x, y, 400, folder / "caret-popup-shown.png",
                                                  [middle](int edge) { return edge < middle; });
        ASSERT_TRUE(left) << "no popup was drawn below the caret";
        EXPECT_LT(*left, middle) << "the popup's left edge is at " << *left << ", the caret at " << caretAfter
                                 << " after the removal and at " << triggerEnd << " before it";
        // Every field here told its caret after the last character: the
        // popup went where the caret went at once, not after a wait for the field.
        const auto placed = test::onEngine(*engine_, [this] { return caretAtShow_; });
        ASSERT_TRUE(placed);
        EXPECT_LT(placed->x, middle) << "the popup was asked for with the caret at " << placed->x;
        hidePopup(before, x, y, 400, folder / "caret-popup-after.png");
    }
}

// Text the program puts at the caret moves the popup with the caret, right
// on its line, where the field tells the caret it had before the text (a
// GTK 4 text view) or nothing at all (Firefox): the chips or the AI card
// summoned next sit at the caret, not where the text began.
TEST_F(CaretPopupWaylandTest, ThePopupFollowsTheCaretPastTextTheEngineInserted)
{
    using Telling = PlacedCaretField::Telling;
    struct Case {
        const char* what;
        Telling telling;
        bool silent;
    };
    const Case cases[] = {
        {"the field tells its caret a change late", Telling::textOneChangeLate, false},
        {"the field tells no caret after the text", Telling::textOneChangeLate, true},
    };
    const test::TempDir screenshots;
    const std::filesystem::path folder = screenshots.path();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlacedCaretField field(c.telling);
        ASSERT_TRUE(field.connected());
        ASSERT_TRUE(field.waitFor(
            [this] { return test::onEngine(*engine_, [this] { return engine_->hasFocusedField(); }); }));
        for (const char32_t ch : std::u32string_view(U"ok ok ok")) {
            field.type(ch);
        }
        ASSERT_TRUE(field.waitFor([&] { return field.text() == "ok ok ok"; })) << field.text();
        ASSERT_TRUE(field.waitFor([&] {
            return test::onEngine(*engine_, [&] {
                const auto caret = engine_->caretRectangle();
                return caret && caret->x == field.toldCaretX();
            });
        }));
        const int before = field.caretX();
        const int x = caretLeft;
        const int y = caretTop + caretHeight + 2;
        const auto empty = desktop_->shell().screenshot(x, y, 600, 80, folder / "insert-popup-before.png");
        if (c.silent) {
            field.stopTellingCaret();
        }
        engine_->post([this] {
            engine_->commitText(u" and the rest");
            engine_->showPopup({u"\u2726 answer", {u"Press Return"}, 0, {}, {}});
        });
        ASSERT_TRUE(field.waitFor([&] { return field.text() == "ok ok ok and the rest"; })) << field.text();
        const int after = field.caretX();
        const int middle = (before + after) / 2;
        const std::optional<int> left = popupLeft(empty, x, y, 600, folder / "insert-popup-shown.png",
                                                  [middle](int edge) { return edge > middle; });
        ASSERT_TRUE(left) << "no popup was drawn below the caret";
        EXPECT_GT(*left, middle) << "the popup's left edge is at " << *left << ", the caret at " << after
                                 << " after the text and at " << before << " before it";
        hidePopup(empty, x, y, 600, folder / "insert-popup-after.png");
    }
}

}  // namespace
}  // namespace qm
