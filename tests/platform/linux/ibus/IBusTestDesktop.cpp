/*
 * Sets up the desktop the input method tests type into. The constructor copies the system's IBus
 * component files into a temporary folder, skipping any installed quillmarker.xml. It then adds
 * the shipped component with its exec set to /bin/true, so the daemon's own launch of the engine
 * does nothing, and starts a headless GNOME Shell on that folder. The layout methods pass one
 * layout name to the shell. waitForTheEngine polls the engine on its own thread, and typeSeen
 * types one key at a time, waiting on the entry.
 */
#include "platform/linux/ibus/IBusTestDesktop.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "base/Text.h"

namespace qm::test {

using namespace std::chrono_literals;

IBusTestDesktop::IBusTestDesktop()
{
    // The desktop's own components beside the one under test, never an
    // installed copy of it.
    for (const auto& installed : std::filesystem::directory_iterator("/usr/share/ibus/component")) {
        if (installed.path().filename() != "quillmarker.xml") {
            std::filesystem::copy(installed.path(), components_ / installed.path().filename());
        }
    }
    std::ifstream shipped(QM_IBUS_COMPONENT);
    std::stringstream xml;
    xml << shipped.rdbuf();
    std::string component = xml.str();
    // The shipped file must contain @EXEC@; otherwise find gives npos and replace throws
    // std::out_of_range. The 6 is the placeholder's length.
    component.replace(component.find("@EXEC@"), 6, "/bin/true");
    std::ofstream(components_ / "quillmarker.xml") << component;
    shell_ = std::make_unique<HeadlessGnomeShell>(components_.path());
}

namespace {

constexpr const char* ourLayout = "quillmarker-fr";

}  // namespace

void IBusTestDesktop::useOurLayout()
{
    shell_->setInputSources({ourLayout});
}

void IBusTestDesktop::replaceInputMethodDaemon()
{
    shell_->replaceInputMethodDaemon(ourLayout);
}

IBusCaretRectangle IBusTestDesktop::waitForTheEngine(IBusKeyboardEngine& engine, IBusContentPurpose purpose,
                                                     const std::optional<std::u16string>& text)
{
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto caret = onEngine(engine, [&]() -> std::optional<IBusCaretRectangle> {
            const auto field = engine.surroundingText();
            // With an expected text, the field must report that text, or report none when the
            // expected text is empty (the shell passes on only a changed text). With nullopt, the
            // field must report no text at all.
            const bool sameText = text ? (field ? field->text == *text : text->empty()) : !field.has_value();
            const bool known = engine.contentPurpose() == purpose && sameText;
            // Gives the caret only once purpose and text both match; otherwise the loop sleeps 20
            // ms and asks again, for up to 30 s.
            return known ? engine.caretRectangle() : std::nullopt;
        });
        if (caret) {
            return *caret;
        }
        std::this_thread::sleep_for(20ms);
    }
    // The failure is non-fatal, so the test continues with a default rectangle and the shell's log
    // in the message.
    ADD_FAILURE() << "the engine never got the field\n" << shell_->log();
    return {};
}

void IBusTestDesktop::typeSeen(GtkImEntryApp& entry, std::u32string_view text, const std::string& afterCaret)
{
    std::string shown = entry.text();
    // Assumes the entry ends with afterCaret: for "abcd" with afterCaret "cd", shown becomes "ab",
    // the text before the caret.
    shown.resize(shown.size() - afterCaret.size());
    for (const char32_t c : text) {
        // Each code point becomes one UTF-16 unit, so only the BMP is right. It is converted to
        // UTF-8 to match the entry's text.
        shown += text::toUtf8(std::u16string(1, static_cast<char16_t>(c)));
        shell_->pressKeysym(c, true);
        EXPECT_EQ(entry.waitForText(shown + afterCaret), shown + afterCaret);
        shell_->pressKeysym(c, false);
    }
}

}  // namespace qm::test
