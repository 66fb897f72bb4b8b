#pragma once

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/ibus/IBusKeyboardEngine.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"
#include "support/TempDir.h"

namespace qm::test {

// The desktop the input method tests type into: a headless GNOME Shell whose
// input method daemon knows the desktop's own components and ours as shipped
// (started by nobody but the test), with a layout that has é and the slash on
// a shifted key as the input source once the engine is registered.
class IBusTestDesktop {
public:
    IBusTestDesktop();

    HeadlessGnomeShell& shell() { return *shell_; }

    // After the engine got its bus name.
    void useOurLayout();
    // HeadlessGnomeShell's, after useOurLayout().
    void replaceInputMethodDaemon();

    // Waits until the desktop hands the new window's field to the engine: the
    // field then tells it where its caret is, what it is for and (where it
    // gives any) its text. Keys typed before that may reach the engine
    // before the focus does, which starts its record of the typing afresh.
    // An empty field may give no text at all (the shell passes on only a text
    // that changed); nothing: the field gives none.
    IBusCaretRectangle waitForTheEngine(IBusKeyboardEngine& engine,
                                        IBusContentPurpose purpose = IBusContentPurpose::freeForm,
                                        const std::optional<std::u16string>& text = u"");

    // Types `text` into the entry key by key, each held down until the entry
    // shows it. The compositor sends the modifiers of a key to the client
    // when the key is pressed, but the key itself only once the engine has
    // answered: a shifted key released at once (the compositor then lets
    // Shift go too) would reach the client without Shift. The BMP only.
    void typeSeen(GtkImEntryApp& entry, std::u32string_view text, const std::string& afterCaret = {});

private:
    TempDir components_;
    std::unique_ptr<HeadlessGnomeShell> shell_;
};

// Runs `read` on the engine's thread and hands back its result.
template <typename Read> auto onEngine(IBusKeyboardEngine& engine, Read read)
{
    std::promise<decltype(read())> result;
    engine.post([&] { result.set_value(read()); });
    return result.get_future().get();
}

}  // namespace qm::test
