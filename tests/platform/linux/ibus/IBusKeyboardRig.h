#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "platform/linux/ibus/IBusKeyboard.h"
#include "platform/linux/ibus/IBusTestDesktop.h"
#include "support/GtkImEntryApp.h"
#include "support/HeadlessGnomeShell.h"

namespace qm::test {

// The input method keyboard behind the seam, for KeyboardSeamContractTest: its
// engine in a headless GNOME Shell on Wayland (one for the suite, as a desktop
// takes seconds to start), with a GTK entry in front that the compositor types
// into as a person types. Unavailable where gnome-shell is not installed.
class IBusKeyboardRig {
public:
    static constexpr const char* name = "IBus";

    static void SetUpTestSuite()
    {
        if (!HeadlessGnomeShell::installed()) {
            return;
        }
        desktop_ = std::make_unique<IBusTestDesktop>();
        keyboard_ = std::make_unique<IBusKeyboard>();
        if (!keyboard_->engine().waitUntilRegistered(std::chrono::seconds(30))) {
            keyboard_.reset();
            return;
        }
        desktop_->useOurLayout();
    }

    static void TearDownTestSuite()
    {
        keyboard_.reset();
        desktop_.reset();
    }

    IBusKeyboardRig()
    {
        if (keyboard_) {
            entry_ = std::make_unique<GtkImEntryApp>();
            desktop_->waitForTheEngine(keyboard_->engine());
        }
    }

    std::string unavailable() const
    {
        if (!HeadlessGnomeShell::installed()) {
            return "gnome-shell is not installed (scripts/setup installs it)";
        }
        return keyboard_ ? std::string() : "the engine did not get its bus name";
    }
    EventTapFactory& keyboard() { return *keyboard_; }
    SyntheticEventPoster& poster() { return *keyboard_; }
    void type(char c)
    {
        desktop_->shell().pressKeysym(static_cast<std::uint32_t>(c), true);
        desktop_->shell().pressKeysym(static_cast<std::uint32_t>(c), false);
    }
    std::string waitForField(const std::string& expected) { return entry_->waitForText(expected); }

private:
    static inline std::unique_ptr<IBusTestDesktop> desktop_;
    static inline std::unique_ptr<IBusKeyboard> keyboard_;
    std::unique_ptr<GtkImEntryApp> entry_;
};

}  // namespace qm::test
