#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include <sys/types.h>

#include "support/ChildProcess.h"
#include "support/FakeHttpServer.h"

namespace qm::test {

// Firefox (firefox-esr on Wayland) on the desktop the environment points at,
// with a profile of its own and one page: a text input that has the focus
// and, after it in the Tab order, a password input. The page tells every
// change of a field's value to an HTTP server of the test's, so the test
// reads what the field holds as Firefox has it (an input method's preedit
// included). Firefox refuses to run as root in a runtime folder another user
// owns (headless sway run as root is "nobody"'s): there it runs as that user.
class FirefoxPage {
public:
    enum class Field { text, password };

    // Whether firefox-esr is installed (tests skip without).
    static bool installed();

    // Throws std::runtime_error when Firefox does not show the page in time.
    FirefoxPage();
    ~FirefoxPage();
    FirefoxPage(const FirefoxPage&) = delete;
    FirefoxPage& operator=(const FirefoxPage&) = delete;

    pid_t pid() const { return firefox_.pid(); }

    // The field's value once it reads `expected` (or the timeout passed:
    // then its last value).
    std::string waitForValue(Field field, const std::string& expected,
                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    // The value the page told last for `name`, if it told any.
    std::optional<std::string> told(const std::string& name) const;

    FakeHttpServer server_;
    std::filesystem::path folder_;
    ChildProcess firefox_;
};

}  // namespace qm::test
