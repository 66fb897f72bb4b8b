// The real program in an X11 session of the test's own beside Chromium, whose
// fields answer the accessibility bus in their own way: an editable element
// is a section with text and no editable text, a text area and an input have
// no editable text either, and a page with nothing focused is a document.
// Each page tells what its field holds in its window's title ("[text] y",
// with y the screen row just below the field's first line), followed by
// " focused" while the page has the keyboard.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/QuillmarkerX11DesktopTest.h"
#include "support/ChildProcess.h"
#include "support/RunningQuillmarker.h"
#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"
#include "support/TempDir.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

using test::command;
using test::RunningQuillmarker;
namespace programState = test::programState;

const std::filesystem::path chromiumPath = "/usr/bin/chromium";

// A page whose only field, `field` (id "f"), has the focus with its caret
// at the end of its text; `textOf` is the script expression of that text.
std::string fieldPage(const std::string& field, const std::string& textOf)
{
    return R"(<!doctype html><html><head><title>loading</title></head>
<body style="margin:20px;font:20px/30px monospace">)" +
           field + R"(
<script>
const f = document.getElementById('f');
const firstLineBottom = () => Math.round(window.screenY + window.outerHeight - window.innerHeight +
                                         f.getBoundingClientRect().top + f.clientTop + 30);
const tell = () => { document.title = '[' + )" +
           textOf + R"( + '] ' + firstLineBottom() + (document.hasFocus() ? ' focused' : ''); };
f.addEventListener('input', tell);
window.addEventListener('resize', tell);
window.addEventListener('focus', tell);
window.addEventListener('blur', tell);
f.focus();
if (f.setSelectionRange) {
    f.setSelectionRange(f.value.length, f.value.length);
} else {
    const range = document.createRange();
    range.selectNodeContents(f);
    range.collapse(false);
    getSelection().removeAllRanges();
    getSelection().addRange(range);
}
tell();
</script></body></html>
)";
}

// A page on which nothing takes typing: its title shows each key it hears
// ("<BS>" for a BackSpace), followed by " focused" while the page has the
// keyboard.
const std::string pageWithNothingFocused = R"(<!doctype html><html><head><title>keys:</title></head>
<body style="font:20px sans-serif"><p>Nothing here takes typing.</p>
<script>
let heard = '';
const tell = () => { document.title = 'keys:' + heard + (document.hasFocus() ? ' focused' : ''); };
document.addEventListener('keydown', (event) => {
    heard += event.key === 'Backspace' ? '<BS>' : event.key;
    tell();
});
window.addEventListener('focus', tell);
window.addEventListener('blur', tell);
tell();
</script></body></html>
)";

// The page says it has the keyboard: keys typed before it hears so may be
// lost on the way between the browser's window and its page.
bool pageHasTheKeyboard(const std::string& title)
{
    // The browser adds its own name after the page's title.
    return title.find(" focused") != std::string::npos;
}

class QuillmarkerX11ChromiumTest : public QuillmarkerX11DesktopTest {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(chromiumPath)) {
            GTEST_SKIP() << "needs chromium (scripts/setup installs it)";
        }
        QuillmarkerX11DesktopTest::SetUp();
    }

    // Chromium on `html`, with its pages on the accessibility bus, in a
    // window of its own whose title starts with `titleStart`; the window's id.
    std::string openChromium(const std::string& html, const std::string& titleStart)
    {
        const std::filesystem::path page = pages_.path() / "page.html";
        std::ofstream(page) << html;
        browser_.emplace(
            std::vector<std::string>{chromiumPath.string(), "--force-renderer-accessibility", "--no-sandbox",
                                     "--user-data-dir=" + (pages_.path() / "profile").string(),
                                     "--no-first-run", "--no-default-browser-check", "--disable-gpu",
                                     "--password-store=basic", "file://" + page.string()});
        const auto until = std::chrono::steady_clock::now() + 30s * test::kSlowerBuild;
        std::string window;
        while (window.empty() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(50ms);
            window =
                command("xdotool search --onlyvisible --name '^" + titleStart + "' 2>/dev/null | head -n 1");
        }
        return window;
    }

    // The window is in front, the program has heard so, and the page has
    // the keyboard. Our own window (it holds the menu where there is no
    // tray) may take the focus as it maps: the page's window is activated
    // until it keeps it.
    static ::testing::AssertionResult inFront(RunningQuillmarker& program, const std::string& window)
    {
        const auto until = std::chrono::steady_clock::now() + 10s * test::kSlowerBuild;
        while (command("xdotool search --onlyvisible --name '^Quillmarker$' 2>/dev/null").empty() &&
               std::chrono::steady_clock::now() < until) {
            program.drain(50ms);
        }
        std::string active;
        for (int attempt = 0; attempt < 10 && active != window; ++attempt) {
            command("xdotool windowactivate --sync " + window);
            program.drain(100ms);
            active = command("xdotool getactivewindow");
        }
        if (active != window) {
            return ::testing::AssertionFailure() << "the active window is " << active << ", not " << window;
        }
        if (!program.waitUntil(programState::frontmost(classOfWindow(window)))) {
            return ::testing::AssertionFailure() << "the program does not see Chromium in front\n"
                                                 << program.describe();
        }
        if (const std::string title = waitForTitle(program, window, pageHasTheKeyboard);
            !pageHasTheKeyboard(title)) {
            return ::testing::AssertionFailure() << "the page never had the keyboard: " << title;
        }
        return ::testing::AssertionSuccess();
    }

    // The window's title once `reached` holds for it within `limit`; the last
    // title read otherwise. The program's output is read meanwhile.
    static std::string waitForTitle(RunningQuillmarker& program, const std::string& window,
                                    const std::function<bool(const std::string&)>& reached,
                                    std::chrono::milliseconds limit = 15s)
    {
        const auto until = std::chrono::steady_clock::now() + limit * test::kSlowerBuild;
        std::string title = command("xdotool getwindowname " + window);
        while (!reached(title) && std::chrono::steady_clock::now() < until) {
            program.drain(50ms);
            title = command("xdotool getwindowname " + window);
        }
        return title;
    }
    // What the field holds, as its page's title tells it.
    static std::string fieldText(const std::string& title)
    {
        const auto open = title.find('[');
        const auto close = title.rfind(']');
        return open == std::string::npos || close == std::string::npos || close < open
                   ? std::string()
                   : title.substr(open + 1, close - open - 1);
    }
    // The screen row just below the field's first line, as its page tells it.
    static std::optional<int> firstLineBottom(const std::string& title)
    {
        const auto close = title.rfind(']');
        if (close == std::string::npos) {
            return std::nullopt;
        }
        std::istringstream rest(title.substr(close + 1));
        int row = 0;
        return rest >> row ? std::optional(row) : std::nullopt;
    }

    // The top edges of this program's windows shown above every other (the
    // capture overlay, the HUD).
    static std::vector<int> ownFloatingWindowTops()
    {
        std::vector<int> tops;
        std::istringstream windows(command("xwininfo -root -children"));
        for (std::string line; std::getline(windows, line);) {
            if (line.find("(\"quillmarker\" \"Quillmarker\")") == std::string::npos) {
                continue;
            }
            std::string id;
            std::istringstream(line) >> id;
            const std::string info = command("xwininfo -id " + id);
            const std::string topLabel = "Absolute upper-left Y:";
            const auto top = info.find(topLabel);
            if (info.find("IsViewable") == std::string::npos ||
                info.find("Override Redirect State: yes") == std::string::npos || top == std::string::npos) {
                continue;
            }
            tops.push_back(std::atoi(info.c_str() + top + topLabel.size()));
        }
        return tops;
    }

    test::TempDir pages_;
    std::optional<test::ChildProcess> browser_;
};

struct ChromiumFieldCase {
    const char* name;
    const char* field;
    const char* textOf;
};

void PrintTo(const ChromiumFieldCase& field, std::ostream* out)
{
    *out << field.name;
}

class QuillmarkerX11ChromiumFieldTest : public QuillmarkerX11ChromiumTest,
                                        public ::testing::WithParamInterface<ChromiumFieldCase> {};

// "hello //note" and a Space in a Chromium field: the overlay opens at the
// caret, on the field's first line (not at the element's corner, far below),
// the field keeps "hello " (a no-break space read as the space it is), the
// line lands once, and what is typed next goes on in the field.
TEST_P(QuillmarkerX11ChromiumFieldTest,
       ATriggerLeavesTheFieldsTextTheOverlayOpensAtTheCaretAndTheLineLandsOnce)
{
    ASSERT_TRUE(accessibilityOn());
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedOn(program, "x11", true));
    const std::string window = openChromium(fieldPage(GetParam().field, GetParam().textOf), "\\[hello\\]");
    ASSERT_FALSE(window.empty()) << "Chromium showed no page";
    ASSERT_TRUE(inFront(program, window));

    command("xdotool type --delay 40 ' //note'");
    const auto typed = [](const std::string& title) { return fieldText(title) == "hello //note"; };
    const std::string before = waitForTitle(program, window, typed);
    ASSERT_TRUE(typed(before)) << before << "\n" << program.describe();
    const std::optional<int> caretRow = firstLineBottom(before);
    ASSERT_TRUE(caretRow) << before;
    // The page may show the keys before the program has read them.
    ASSERT_TRUE(program.waitUntil(triggerTyped(true))) << program.describe();

    command("xdotool key space");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
    const auto atCaret = [&] {
        for (const int top : ownFloatingWindowTops()) {
            // Just below the caret's box: the overlay's gap and the field's own padding.
            if (top >= *caretRow - 10 && top <= *caretRow + 40) {
                return true;
            }
        }
        return false;
    };
    const auto until = std::chrono::steady_clock::now() + 10s * test::kSlowerBuild;
    while (!atCaret() && std::chrono::steady_clock::now() < until) {
        program.drain(50ms);
    }
    EXPECT_TRUE(atCaret()) << "no overlay just below the caret's row " << *caretRow << "\n"
                           << command("xwininfo -root -children") << program.describe();

    command("xdotool type --delay 40 'buy milk'");
    command("xdotool key Return");
    ASSERT_TRUE(landed(program, "] buy milk\n", 1))
        << "the page: " << command("xdotool getwindowname " + window);
    EXPECT_EQ(fieldText(waitForTitle(program, window,
                                     [](const std::string& title) { return fieldText(title) == "hello "; })),
              "hello ")
        << program.output();

    ASSERT_TRUE(program.waitUntil(programState::noCapture)) << program.describe();
    command("xdotool type --delay 40 'x'");
    EXPECT_EQ(fieldText(waitForTitle(program, window,
                                     [](const std::string& title) { return fieldText(title) == "hello x"; })),
              "hello x")
        << program.output();
    EXPECT_EQ(occurrences(captured(), "buy milk"), 1u) << captured();
}

INSTANTIATE_TEST_SUITE_P(
    Fields, QuillmarkerX11ChromiumFieldTest,
    ::testing::Values(
        ChromiumFieldCase{
            "EditableElement",
            R"(<div id="f" contenteditable="true" style="min-height:300px;width:600px">hello</div>)",
            R"(f.textContent.replace(/\u00a0/g, ' '))"},
        ChromiumFieldCase{"TextArea",
                          R"(<textarea id="f" rows="10" cols="40" style="font:inherit">hello</textarea>)",
                          "f.value"},
        ChromiumFieldCase{"Input", R"(<input id="f" size="40" style="font:inherit" value="hello">)",
                          "f.value"}),
    [](const auto& info) { return std::string(info.param.name); });

// "//note" and a Space typed on a Chromium page where nothing has the focus:
// the capture opens as for any trigger, but no BackSpace goes to the page,
// where it may be a command (the bus says the focus is on a document).
TEST_F(QuillmarkerX11ChromiumTest, ATriggerOnAPageWithNothingFocusedSendsItNoBackSpace)
{
    ASSERT_TRUE(accessibilityOn());
    RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(startedOn(program, "x11", true));
    const std::string window = openChromium(pageWithNothingFocused, "keys:");
    ASSERT_FALSE(window.empty()) << "Chromium showed no page";
    ASSERT_TRUE(inFront(program, window));

    command("xdotool type --delay 40 '//note'");
    const auto typed = [](const std::string& title) { return title.starts_with("keys://note"); };
    ASSERT_TRUE(typed(waitForTitle(program, window, typed)));
    ASSERT_TRUE(program.waitUntil(triggerTyped(true))) << program.describe();
    command("xdotool key space");
    ASSERT_TRUE(program.waitUntil(programState::captureOpen("note"))) << program.describe();
    command("xdotool type --delay 40 'buy milk'");
    command("xdotool key Return");
    ASSERT_TRUE(landed(program, "] buy milk\n", 1));
    ASSERT_TRUE(program.waitUntil(programState::noCapture)) << program.describe();

    // Keys reach the page in order: any BackSpace sent for the trigger
    // shows before this one.
    command("xdotool type --delay 40 'x'");
    const auto after = [](const std::string& title) {
        return title.starts_with("keys:") && title.find('x') != std::string::npos;
    };
    const std::string title = waitForTitle(program, window, after);
    EXPECT_TRUE(title.starts_with("keys://notex")) << title << "\n" << program.output();
    EXPECT_EQ(title.find("<BS>"), std::string::npos) << title << "\n" << program.output();
}

}  // namespace
}  // namespace qm
