#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "support/ChildProcess.h"
#include "support/LineReader.h"

namespace qm::test {

// The GTK 3 entry of tests/support/fixtures/GtkImEntryFixture.c (or its
// GTK 4 and Qt 6 siblings) on the desktop the environment points at
// (HeadlessGnomeShell): starting waits until its entry has the focus; the
// entry reports every change of its text.
class GtkImEntryApp {
public:
    enum class Purpose { normal, password, terminal };
    // The Qt line edit talks to the input method as Qt applications do on a
    // desktop that sets QT_IM_MODULE=ibus (qt6), or, as on KDE Plasma, through
    // the compositor's text input (qt6TextInput).
    enum class Toolkit { gtk3, gtk4, qt6, qt6TextInput };

    // The entry holds `text` with the caret after its `caret`th character (at its end: -1).
    explicit GtkImEntryApp(Purpose purpose = Purpose::normal, const std::string& text = {}, int caret = -1,
                           Toolkit toolkit = Toolkit::gtk3);
    ~GtkImEntryApp();
    GtkImEntryApp(const GtkImEntryApp&) = delete;
    GtkImEntryApp& operator=(const GtkImEntryApp&) = delete;

    pid_t pid() const { return process_.pid(); }

    // The entry's text once it reads `expected` (or the timeout passed: then
    // its last text).
    std::string waitForText(const std::string& expected,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The entry's preedit as last reported (GTK 3 and Qt 6): what an input
    // method shows inside the field, not yet its text.
    std::string preedit(std::chrono::milliseconds settle = std::chrono::milliseconds(0));
    // What the entry draws before its caret in the first preedit it reports
    // from now on that holds `part` (Qt 6 only), within `timeout`; nothing
    // when none did.
    std::optional<std::string>
    preeditBeforeCaret(const std::string& part, std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Every preedit the entry showed since the last call, in order.
    std::vector<std::string> preeditsShown();
    // True once the entry got the focus again since it started, or since
    // this last returned true (GTK only), within `timeout`.
    bool waitForFocus(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // A click on the entry's text at its `character`th character (GTK 3
    // only), as a person's: the caret goes there.
    void click(int character);

    // The entry's text as last reported, after any report already on its way
    // within `settle`.
    std::string text(std::chrono::milliseconds settle = std::chrono::milliseconds(0));

private:
    // One line the entry reported.
    void take(const std::string& line);

    ChildProcess process_;
    int output_ = -1;
    int commands_ = -1;
    LineReader lines_;
    std::string text_;
    bool focusCame_ = false;
    std::string preedit_;
    std::string preeditBeforeCaret_;
    std::vector<std::string> preedits_;
};

}  // namespace qm::test
