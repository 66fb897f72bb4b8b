#pragma once

#include <chrono>
#include <map>
#include <string>

#include <sys/types.h>

#include "support/ChildProcess.h"
#include "support/LineReader.h"

namespace qm::test {

// One of the fixture windows of another toolkit (tests/support/fixtures/): a
// GTK 3 or Qt 6 window with a label ("Notes for today"), an entry ("entry"), a password entry ("password")
// and a multi-line view ("view") (GTK's also an entry that takes edits only
// from the keyboard, "keysonly", and a button that takes no typing, "button",
// whose text is the names of the keys pressed on it; Qt's also a field that answers the bus as a
// browser's text area does, "browser": no editable text, selections applied
// late, and one that answers as a browser's editable element does, "page": the
// same, with editable text that takes every edit and ignores it, and one that
// answers as Chromium's editable element does, "rich": a section with text
// and no editable text), on the X display and accessibility bus of
// the test (PrivateXSession, PrivateAccessibilityBus). Starting waits until
// the window is active with the entry focused. Commands set text, selection
// (UTF-16 offsets) and focus in the fixture's own way, and the fixture
// reports every change of a field's text, so tests can check an edit made
// through the accessibility bus against what the widget itself holds.
class TextFieldApp {
public:
    enum class Toolkit { gtk, qt };

    // `joinsBusWhenReady` (GTK only): the application registers on the
    // accessibility bus only once its window is active with the entry
    // focused, so that no focus event ever told it.
    explicit TextFieldApp(Toolkit toolkit, bool joinsBusWhenReady = false);
    ~TextFieldApp();
    TextFieldApp(const TextFieldApp&) = delete;
    TextFieldApp& operator=(const TextFieldApp&) = delete;

    pid_t pid() const { return process_.pid(); }

    // "text entry héllo", "select view 2 4", "focus password"; throws when the
    // fixture does not confirm it within 5 s.
    void command(const std::string& line);

    // The field's text as the widget last reported it, once its report
    // satisfies `expected` (or the timeout passes: then the last report).
    std::string waitForText(const std::string& field, const std::string& expected,
                            std::chrono::milliseconds timeout = std::chrono::seconds(3));
    std::string lastText(const std::string& field) const;

    // Stops and continues the fixture (SIGSTOP, SIGCONT), as a hung application.
    void freeze();
    void thaw();

    void quit();

private:
    // The next line within the timeout; empty when none came.
    std::string nextLine(std::chrono::milliseconds timeout);
    void remember(const std::string& line);

    ChildProcess process_;
    int commands_ = -1;
    int output_ = -1;
    LineReader lines_;
    std::string entryText_;
    std::string passwordText_;
    std::map<std::string, std::string> texts_;
};

}  // namespace qm::test
