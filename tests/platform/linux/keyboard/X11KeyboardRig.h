#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/display/XDisplayError.h"
#include "platform/linux/keyboard/X11Keyboard.h"
#include "support/PrivateXSession.h"
#include "support/X11TextWindow.h"

namespace qm::test {

// The X11 keyboard behind the seam, for KeyboardSeamContractTest: on the
// test's private X server, with another client's window in front that xdotool
// types into as a person would.
class X11KeyboardRig {
public:
    static constexpr const char* name = "X11";
    static void SetUpTestSuite() {}
    static void TearDownTestSuite() {}

    X11KeyboardRig()
    {
        try {
            keyboard_ = X11Keyboard::open({});
        } catch (const XDisplayError& error) {
            whyNot_ = error.what();
        }
        if (keyboard_ && !window_.activate()) {
            whyNot_ = "the window manager did not activate the window";
            keyboard_.reset();
        }
    }
    ~X11KeyboardRig()
    {
        // Nothing is left frozen for the window's teardown.
        if (keyboard_) {
            keyboard_->sync();
        }
    }

    std::string unavailable() const { return keyboard_ ? std::string() : whyNot_; }
    EventTapFactory& keyboard() { return *keyboard_; }
    SyntheticEventPoster& poster() { return *keyboard_; }
    void type(char c)
    {
        const std::string command = std::string("xdotool key ") + c;
        if (std::system(command.c_str()) != 0) {
            ADD_FAILURE() << command;
        }
    }
    std::string waitForField(const std::string& expected)
    {
        window_.waitForText(expected);
        return window_.text();
    }

private:
    PrivateXSession session_;
    X11TextWindow window_;
    std::string whyNot_;
    std::unique_ptr<X11Keyboard> keyboard_;
};

}  // namespace qm::test
