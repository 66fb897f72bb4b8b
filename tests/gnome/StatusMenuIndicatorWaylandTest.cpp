// The status menu on GNOME Wayland, where there is no tray: the real
// program's engine gives its rows to whoever shows the input source's menu
// (GNOME Shell's indicator, and here an input method client of the test's
// own that asks for them as the indicator does), and choosing one carries it
// out. The failure alert's button comes to the same Settings window as the
// menu's row, and by the same road to the front.

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <ibus.h>
#include <xkbcommon/xkbcommon-keysyms.h>

#include "platform/linux/ibus/IBusScriptedClient.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/RunningQuillmarker.h"
#include "support/ShellCommand.h"
#include "support/SlowerBuild.h"
#include "support/WaylandProgramDesktop.h"

namespace qm {
namespace {

using namespace std::chrono_literals;
using test::HeadlessGnomeShell;
using State = test::ProgramStateProbe::State;

// Whether the program ended within `limit`, its status left for waitForExit.
bool menuTestProgramEnded(const test::RunningQuillmarker& program, std::chrono::milliseconds limit)
{
    for (const auto until = std::chrono::steady_clock::now() + limit;;) {
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(program.pid()), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid != 0) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= until) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// What a row chosen in the menu does to the program: Quit ends it.
enum class AfterChoice { runs, ends };

// A field of the test's own on the input method daemon's bus that takes the
// focus and hears the menu the current engine registers, as the indicator
// hears the menu of the engine of whatever field has the keyboard. The
// desktop's own field still settles its focus after the keys just typed in
// it (the application's input state comes after the key), and so may take
// the daemon's focus back from this field: the engine then leaves this
// field, which hears an empty menu, and this field takes the focus again.
// The daemon still counts this field as focused then, and a focus-in alone
// would change nothing: it is told of a focus-out first.
class MenuClient {
public:
    MenuClient()
    {
        g_main_context_push_thread_default(context_);
        bus_ = ibus_bus_new();
        input_ = ibus_bus_create_input_context(bus_, "status-menu-test");
        if (input_ == nullptr) {
            return;
        }
        ibus_input_context_set_capabilities(input_, IBUS_CAP_FOCUS | IBUS_CAP_PROPERTY);
        g_signal_connect(input_, "register-properties",
                         G_CALLBACK(+[](IBusInputContext*, IBusPropList* list, gpointer self) {
                             static_cast<MenuClient*>(self)->heard(list);
                         }),
                         this);
        ibus_input_context_focus_in(input_);
    }
    ~MenuClient()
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
    MenuClient(const MenuClient&) = delete;
    MenuClient& operator=(const MenuClient&) = delete;

    bool connected() const { return input_ != nullptr; }
    // The rows' labels and keys, as the menu was last registered.
    const std::vector<std::pair<std::string, std::string>>& rows() const { return rows_; }
    std::optional<std::string> keyOf(const std::string& label) const
    {
        for (const auto& [shown, key] : rows_) {
            if (shown == label) {
                return key;
            }
        }
        return std::nullopt;
    }
    // Runs until `reached`, with the engine on this field.
    bool waitFor(const std::function<bool()>& reached)
    {
        return test::iterateUntil(context_, [&] {
            if (taken_) {
                taken_ = false;
                ibus_input_context_focus_out(input_);
                ibus_input_context_focus_in(input_);
            }
            return reached();
        });
    }
    // As the indicator does when a row is clicked; true once the program's
    // engine received the choice. The daemon hands the choice to the engine
    // this field holds as it takes the call, and drops it while the field
    // holds none (the desktop's field took the engine just before). It takes
    // this field's calls in order and tells this field of the engine leaving
    // before it answers a later call: a field that heard of no leaving by the
    // answer to the next call gave the choice to the engine. Where the engine
    // left, it is brought back to this field: the engine has then received
    // whatever the daemon sent it before, and the program's count of the
    // choices it received tells whether this one was among them. A choice
    // that `ends` the program is received once the program ended: it stops
    // answering as it quits, and may do so before its count is read.
    ::testing::AssertionResult choose(const std::string& key, test::RunningQuillmarker& program,
                                      AfterChoice after = AfterChoice::runs)
    {
        const auto shown = [&] {
            return std::any_of(rows_.begin(), rows_.end(),
                               [&](const auto& row) { return row.second == key; });
        };
        const auto choicesReceived = [&program]() -> std::optional<std::size_t> {
            const auto state = program.state();
            if (!state) {
                return std::nullopt;
            }
            return state->at("statusMenu").at("chosen").get<std::size_t>();
        };
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!waitFor(shown)) {
                break;
            }
            const std::optional<std::size_t> before = choicesReceived();
            if (!before) {
                return ::testing::AssertionFailure() << "the program does not answer";
            }
            const unsigned departuresBefore = departures_;
            ibus_input_context_property_activate(input_, key.c_str(), PROP_STATE_CHECKED);
            // Any call answered after the choice will do; what the daemon
            // sent before the answer is dispatched next.
            if (IBusEngineDesc* engine = ibus_input_context_get_engine(input_)) {
                g_object_unref(engine);
            }
            while (g_main_context_iteration(context_, FALSE)) {
            }
            if (departures_ == departuresBefore) {
                return ::testing::AssertionSuccess();
            }
            const auto received = [&] {
                if (const std::optional<std::size_t> now = choicesReceived()) {
                    return *now > *before;
                }
                return after == AfterChoice::ends && menuTestProgramEnded(program, 30s * test::kSlowerBuild);
            };
            if (!waitFor([&] { return shown() || received(); })) {
                break;
            }
            if (received()) {
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the engine never stayed on the menu's field to take " << key;
    }

private:
    void heard(IBusPropList* list)
    {
        if (ibus_prop_list_get(list, 0) == nullptr) {
            taken_ = true;
            ++departures_;
        }
        rows_.clear();
        for (guint i = 0; IBusProperty* property = ibus_prop_list_get(list, i); ++i) {
            const IBusText* label = ibus_property_get_label(property);
            rows_.emplace_back(label != nullptr ? ibus_text_get_text(const_cast<IBusText*>(label)) : "",
                               ibus_property_get_key(property));
        }
    }

    GMainContext* context_ = g_main_context_new();
    IBusBus* bus_ = nullptr;
    IBusInputContext* input_ = nullptr;
    std::vector<std::pair<std::string, std::string>> rows_;
    // The engine left this field for another since it last took the focus.
    bool taken_ = false;
    // The times the engine left this field (or was given to it anew, which
    // it can only be after leaving).
    unsigned departures_ = 0;
};

bool showsWindow(const State& state, const std::string& title)
{
    for (const auto& window : state.at("windows")) {
        if (window == title) {
            return true;
        }
    }
    return false;
}

// The Settings window comes to the front with the keyboard (the screen,
// then, is `shot`), and goes behind again as the person switches back to the
// window they typed in.
void settingsInFrontThenBehind(test::RunningQuillmarker& program, HeadlessGnomeShell& shell,
                               const std::filesystem::path& shot)
{
    EXPECT_TRUE(program.waitUntil(
        [](const State& now) { return now.at("activeWindow") == "Quillmarker Settings"; }, 15s))
        << program.describe();
    shell.screenshot(0, 0, 1280, 800, shot);
    shell.pressKeysym(XKB_KEY_Alt_L, true);
    shell.tapKeysym(XKB_KEY_Tab);
    shell.pressKeysym(XKB_KEY_Alt_L, false);
    ASSERT_TRUE(program.waitUntil([](const State& now) { return now.at("activeWindow").is_null(); }, 15s))
        << program.describe();
}

// The shell turns its input method on for a window some moments after the
// window got the keyboard (as after Alt+Tab): keys typed before reach the
// field past the engine. The trigger, alone in the field, is typed until the
// program saw it, each miss taken back.
::testing::AssertionResult triggerTypedThroughTheEngine(test::RunningQuillmarker& program,
                                                        HeadlessGnomeShell& shell, test::GtkImEntryApp& entry)
{
    const auto seen = [](const State& now) { return now.at("capture").at("triggerTyped").get<bool>(); };
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (auto typed = test::typeSeen(shell, entry, "", U"//note", ""); !typed) {
            return typed << "\n" << program.describe();
        }
        if (program.waitUntil(seen, 5s)) {
            return ::testing::AssertionSuccess();
        }
        for (int i = 0; i < 6; ++i) {
            shell.tapKeysym(XKB_KEY_BackSpace);
        }
        if (const std::string left = entry.waitForText(""); !left.empty()) {
            return ::testing::AssertionFailure() << "the field holds '" << left << "'";
        }
    }
    return ::testing::AssertionFailure() << "the program never saw the trigger\n" << program.describe();
}

TEST(StatusMenuIndicatorWaylandTest, TheEngineGivesTheMenuRowsAndChoosingSettingsOpensIt)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "needs gnome-shell";
    }
    test::WaylandProgramDesktop desktop("[('xkb', 'us')]", {});
    test::RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(test::startedWithEngines(program, "[('ibus', 'quillmarker-us')]"));
    // No window waits minimized to hold the menu: the indicator holds it.
    const auto state = program.state();
    ASSERT_TRUE(state) << program.describe();
    EXPECT_TRUE((*state).at("windows").empty()) << *state;

    MenuClient client;
    ASSERT_TRUE(client.connected());
    ASSERT_TRUE(client.waitFor([&] { return client.keyOf("Settings…").has_value(); })) << program.describe();
    EXPECT_TRUE(client.keyOf("Quit Quillmarker").has_value());
    // The top bar as the rows were registered, to look at.
    const auto shots = test::desktopScreenshotFolder();
    desktop.shell().screenshot(0, 0, 1280, 800, shots / "wayland-status-indicator.png");
    ASSERT_TRUE(client.choose(*client.keyOf("Settings…"), program)) << program.describe();
    EXPECT_TRUE(
        program.waitUntil([](const State& now) { return showsWindow(now, "Quillmarker Settings"); }, 15s))
        << program.describe();

    // Quit, from the same menu, ends the program. The Settings window that
    // opened may have taken the engine, and the rows with it, from this
    // field: they come back with the engine.
    ASSERT_TRUE(client.waitFor([&] { return client.keyOf("Quit Quillmarker").has_value(); }))
        << program.describe();
    ASSERT_TRUE(client.choose(*client.keyOf("Quit Quillmarker"), program, AfterChoice::ends))
        << program.describe();
    const auto status = program.waitForExit(30s * test::kSlowerBuild);
    EXPECT_TRUE(status.has_value()) << program.describe();
}

// Settings chosen from the menu while the person types in another
// application's window comes to the front with the keyboard, also when it
// is open already behind that window: the desktop gives a window the
// keyboard over the one in use only with a token, and without one just
// says that the program is ready.
TEST(StatusMenuIndicatorWaylandTest, SettingsChosenWhileAnotherWindowHasTheKeyboardTakesIt)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "needs gnome-shell";
    }
    test::WaylandProgramDesktop desktop("[('xkb', 'us')]", {});
    HeadlessGnomeShell& shell = desktop.shell();
    test::RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(test::startedWithEngines(program, "[('ibus', 'quillmarker-us')]"));
    test::GtkImEntryApp entry;
    const auto shots = test::desktopScreenshotFolder();

    std::string typed;
    for (const char* round : {"first", "behind"}) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(test::typeSeen(shell, entry, typed, U"ab", "")) << program.describe();
        typed += "ab";
        // The indicator's menu, as the person opens it.
        MenuClient client;
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.waitFor([&] { return client.keyOf("Settings…").has_value(); }))
            << program.describe();
        ASSERT_TRUE(client.choose(*client.keyOf("Settings…"), program)) << program.describe();
        ASSERT_NO_FATAL_FAILURE(settingsInFrontThenBehind(
            program, shell, shots / ("wayland-settings-from-menu-" + std::string(round) + ".png")));
    }
    program.terminate();
    program.waitForExit(30s * test::kSlowerBuild);
}

// A capture that cannot land (a file stands where the notes folder goes)
// raises the failure alert; its button, answered with Return, brings the
// Settings window to the front with the keyboard, also when that window is
// open already behind the application the person typed in: as the menu's
// row does, with a token, without which the desktop leaves it behind.
TEST(StatusMenuIndicatorWaylandTest, TheFailureAlertsButtonBringsSettingsToTheFrontWithTheKeyboard)
{
    if (!HeadlessGnomeShell::installed()) {
        GTEST_SKIP() << "needs gnome-shell";
    }
    test::WaylandProgramDesktop desktop("[('xkb', 'us')]", {});
    HeadlessGnomeShell& shell = desktop.shell();
    std::filesystem::create_directories(desktop.home() / "Documents");
    std::ofstream(desktop.home() / "Documents/Quillmarker") << "not a folder";
    test::RunningQuillmarker program({QM_EXECUTABLE});
    ASSERT_TRUE(test::startedWithEngines(program, "[('ibus', 'quillmarker-us')]"));
    test::GtkImEntryApp entry;
    const auto shots = test::desktopScreenshotFolder();

    for (const char* round : {"first", "behind"}) {
        SCOPED_TRACE(round);
        // The trigger is all the field holds; it leaves it empty.
        ASSERT_TRUE(triggerTypedThroughTheEngine(program, shell, entry));
        shell.tapKeysym(XKB_KEY_space);
        ASSERT_TRUE(program.waitUntil(test::programState::captureOpen("note"), 30s)) << program.describe();
        shell.type(U"x");
        shell.tapKeysym(XKB_KEY_Return);
        ASSERT_TRUE(
            program.waitUntil([](const State& now) { return now.at("activeWindow") == "Quillmarker"; }, 30s))
            << "the alert did not take the keyboard\n"
            << program.describe();
        shell.screenshot(0, 0, 1280, 800, shots / ("wayland-failure-alert-" + std::string(round) + ".png"));
        shell.tapKeysym(XKB_KEY_Return);
        ASSERT_NO_FATAL_FAILURE(settingsInFrontThenBehind(
            program, shell, shots / ("wayland-settings-from-alert-" + std::string(round) + ".png")));
    }
    program.terminate();
    program.waitForExit(30s * test::kSlowerBuild);
}

}  // namespace
}  // namespace qm
