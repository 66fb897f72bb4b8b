#pragma once

// The suite of the program on the desktops whose input method is fcitx5:
// the desktop with the module and the program started on it, shared by the
// tests of each file under tests/fcitx5.

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fcitx5/Fcitx5DesktopSuite.h"
#include "support/FakeLocalModel.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessKWin.h"
#include "support/HeadlessSway.h"
#include "support/RunningQuillmarker.h"
#include "support/SlowerBuild.h"
#include "support/TempDir.h"

namespace qm::fcitx5desktop {

using namespace std::chrono_literals;
using test::GtkImEntryApp;
using test::HeadlessKWin;
using test::HeadlessSway;

namespace programState = test::programState;
using State = test::ProgramStateProbe::State;

// The program, its output read line by line and its state asked over the
// desktop's session bus.
class Program : public test::RunningQuillmarker {
public:
    Program() : RunningQuillmarker({QM_EXECUTABLE}) {}
    // The program came up on this desktop with its tap listening (the
    // module in fcitx5 is connected) and its window shown: that window takes
    // the keyboard as it comes, so an entry opened before it would lose it.
    ::testing::AssertionResult started()
    {
        const auto listening = [](const test::ProgramStateProbe::State& state) {
            return state.at("desktop") == "wayland" && programState::tapRuns(state) &&
                   !state.at("windows").empty();
        };
        if (!waitUntil(listening, 30s)) {
            return ::testing::AssertionFailure() << describe();
        }
        return ::testing::AssertionSuccess();
    }
};

// The entries tried: GTK 3, GTK 4 and Qt 6 (the last through fcitx5's IBus
// frontend, as QT_IM_MODULE=ibus has it).
constexpr std::array toolkits{std::pair{GtkImEntryApp::Toolkit::gtk3, "gtk3"},
                              std::pair{GtkImEntryApp::Toolkit::gtk4, "gtk4"},
                              std::pair{GtkImEntryApp::Toolkit::qt6, "qt6"}};

// What differs between the two desktops for the tests.
template <typename Desktop> struct DesktopTraits;
template <> struct DesktopTraits<HeadlessSway> {
    static constexpr const char* name = "sway";
    // Text before the trigger, with characters of more than one UTF-8 byte
    // (one of two UTF-16 units) the typist has keys for.
    static constexpr const char* greeting = "héllo";
    static constexpr const char* wide = "é😀";
    // Qt 6.4 speaks no text input sway offers: without QT_IM_MODULE it has no input method.
    static constexpr bool qtTextInput = false;
    // Nothing draws fcitx5's panel at the caret: the capture shows in the field.
    static constexpr bool panelAtCaret = false;
};
template <> struct DesktopTraits<HeadlessKWin> {
    static constexpr const char* name = "KWin";
    // KWin's fake input types the unshifted keys of its US layout alone.
    static constexpr const char* greeting = "hello";
    static constexpr const char* wide = "ab";
    static constexpr bool qtTextInput = true;
    static constexpr bool panelAtCaret = true;
};

// The person's folders, the desktop with the module, and the program started
// on it, for the whole suite: each test opens its own entry, which takes the
// keyboard as a new window does.
template <typename Desktop> class QuillmarkerFcitx5DesktopTest : public ::testing::Test {
protected:
    using Suite = test::Fcitx5DesktopSuite<Desktop>;

    // A note the suggestions find.
    static void SetUpTestSuite() { Suite::start({{"Groceries.md", "milk eggs bread and butter"}}); }

    static void TearDownTestSuite()
    {
        program_.reset();
        Suite::stop();
    }

    void SetUp() override
    {
        if (const std::string why = Suite::skipReason(DesktopTraits<Desktop>::name); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!program_) {
            program_ = std::make_unique<Program>();
            ASSERT_TRUE(program_->started());
        }
    }

    static std::string notes()
    {
        std::ifstream note(*home_ / "Documents/Quillmarker/Quick Capture.md");
        std::stringstream text;
        text << note.rdbuf();
        return text.str();
    }

    // What the desktop shows, to look at: build/<preset>/screenshots/<desktop>-<name>.png.
    static void picture(const std::string& name)
    {
        const auto shots = std::filesystem::path(QM_EXECUTABLE).parent_path() / "screenshots";
        std::filesystem::create_directories(shots);
        std::string desktop = DesktopTraits<Desktop>::name;
        std::transform(desktop.begin(), desktop.end(), desktop.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        EXPECT_TRUE(desktop_->screenshot(shots / (desktop + "-" + name + ".png")));
    }

    // Types `line` into the open capture; true once the program has it whole.
    static ::testing::AssertionResult typedIntoTheCapture(const std::string& line)
    {
        desktop_->type(line);
        const bool typed = program_->waitUntil(
            [&line](const test::ProgramStateProbe::State& state) {
                return state.at("capture").at("line") == line;
            },
            30s);
        return typed ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << program_->describe();
    }

    // A capture opened in `entry` (`//note` and Space), with `line` typed into it.
    static ::testing::AssertionResult captureTypedIn(GtkImEntryApp& entry, const std::string& line)
    {
        if (auto through = keysGoThroughTheModule(entry, ""); !through) {
            return through;
        }
        desktop_->type("//note");
        if (const std::string typed = entry.waitForText("//note"); typed != "//note") {
            return ::testing::AssertionFailure() << "the field holds '" << typed << "'\n"
                                                 << program_->describe();
        }
        desktop_->tap("space");
        if (!program_->waitUntil(programState::captureOpen("note"), 30s)) {
            return ::testing::AssertionFailure() << program_->describe();
        }
        return typedIntoTheCapture(line);
    }

    static std::string recoveryLog()
    {
        std::ifstream log(*home_ / "data/com.quillmarker.app/fallback_captures.log");
        std::stringstream text;
        text << log.rdbuf();
        return text.str();
    }

    static int count(const std::string& text, const std::string& part)
    {
        int found = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++found;
        }
        return found;
    }

    // The note holds `line` within 30 s; the program's output is read meanwhile.
    static ::testing::AssertionResult landed(const std::string& line)
    {
        for (const auto until = std::chrono::steady_clock::now() + 30s * test::kSlowerBuild;
             notes().find(line) == std::string::npos;) {
            if (std::chrono::steady_clock::now() >= until) {
                return ::testing::AssertionFailure() << notes() << "\n" << program_->describe();
            }
            program_->drain(20ms);
        }
        return ::testing::AssertionSuccess();
    }

    // fcitx5 takes the keyboard of a field only some moments after the field
    // got the focus: keys typed before reach the field past every input
    // method (the person's too). A trigger typed until the program sees it,
    // then taken back, shows that the keys go through the module.
    static ::testing::AssertionResult keysGoThroughTheModule(GtkImEntryApp& entry, const std::string& text)
    {
        const auto triggerTyped = [](const test::ProgramStateProbe::State& state) {
            return state.at("capture").at("triggerTyped").get<bool>();
        };
        for (int attempt = 0; attempt < 20; ++attempt) {
            desktop_->type("//note");
            const std::string typed = entry.waitForText(text + "//note");
            // The keys reach this entry, not a window that took the keyboard
            // (KWin may lose the first key while fcitx5 takes the field's).
            if (typed.size() <= text.size() || !typed.starts_with(text)) {
                return ::testing::AssertionFailure() << "the field holds '" << typed << "'\n"
                                                     << program_->describe();
            }
            const bool seen = typed == text + "//note" && program_->waitUntil(triggerTyped, 1s);
            for (std::size_t i = text.size(); i < typed.size(); ++i) {
                desktop_->tap("BackSpace");
            }
            if (entry.waitForText(text) != text) {
                return ::testing::AssertionFailure() << "the field holds '" << entry.text() << "'";
            }
            if (seen) {
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the program never saw the keys\n" << program_->describe();
    }

    // Gives the keyboard to the program's own window first, and once the
    // program has it, on to another window (`giveTo`). KWin 5.27 keeps one pending text-input
    // state for all clients: the "disable" of a GTK window that lost the
    // keyboard, read after the "enable" of the GTK window that got it, turns
    // the new window's next commit into a disable too, and KWin takes the
    // input method from the field that has the keyboard (fcitx5 hears
    // nothing more of it). The program's Qt window speaks another text
    // input, so the disable is read before any enable there.
    static ::testing::AssertionResult throughTheProgramsWindow(const std::function<bool()>& giveTo)
    {
        const auto ours = [](const test::ProgramStateProbe::State& state) {
            return state.at("activeWindow") == "Quillmarker";
        };
        if (!desktop_->focus(program_->pid()) || !program_->waitUntil(ours, 30s)) {
            return ::testing::AssertionFailure() << "the program's window did not get the keyboard\n"
                                                 << program_->describe();
        }
        if (!giveTo()) {
            return ::testing::AssertionFailure() << "the desktop did not give the keyboard on";
        }
        return ::testing::AssertionSuccess();
    }

    static inline std::unique_ptr<test::TempDir>& home_ = Suite::home;
    static inline std::unique_ptr<Desktop>& desktop_ = Suite::desktop;
    static inline std::unique_ptr<Program> program_;
};

using Desktops = ::testing::Types<HeadlessSway, HeadlessKWin>;

}  // namespace qm::fcitx5desktop
