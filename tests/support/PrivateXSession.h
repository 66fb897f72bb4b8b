#pragma once

#include <optional>
#include <string>

#include "support/ChildProcess.h"

namespace qm::test {

// An X server of the test's own (Xvfb, 1280×800, no TCP, no access control as
// nobody else can reach its socket) with openbox managing it, so that focus,
// activation and _NET_ACTIVE_WINDOW behave as on a desktop. DISPLAY points at it
// while it lives, for the code under test and for the tools the test runs
// (xdotool, setxkbmap). Starting takes about half a second.
class PrivateXSession {
public:
    struct Options {
        bool windowManager = true;
        // An extension the server is started without ("XTEST"): empty, all of them.
        std::string withoutExtension{};
    };

    PrivateXSession();
    explicit PrivateXSession(const Options& options);
    ~PrivateXSession();
    PrivateXSession(const PrivateXSession&) = delete;
    PrivateXSession& operator=(const PrivateXSession&) = delete;

    // ":N"
    const std::string& display() const { return display_; }

    // The X server goes away at once (SIGKILL), as at a crash or a logout
    // that does not wait for its clients.
    void killServer();

private:
    void waitForWindowManager();

    ChildProcess server_;
    ChildProcess windowManager_;
    std::string display_;
    std::optional<std::string> previousDisplay_;
};

}  // namespace qm::test
