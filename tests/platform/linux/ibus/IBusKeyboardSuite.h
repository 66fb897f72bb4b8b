#pragma once

#include <chrono>
#include <memory>

#include <gtest/gtest.h>

#include "platform/linux/ibus/IBusKeyboard.h"
#include "platform/linux/ibus/IBusTestDesktop.h"
#include "support/HeadlessGnomeShell.h"

namespace qm::test {

// A test suite whose tests share one desktop and one input method keyboard,
// made once for the suite as a desktop takes seconds to start, with our
// layout the input source once the engine is registered. Its tests skip
// where gnome-shell is not installed.
template <typename Base = testing::Test> class IBusKeyboardSuite : public Base {
protected:
    static void SetUpTestSuite()
    {
        if (!HeadlessGnomeShell::installed()) {
            return;
        }
        desktop_ = std::make_unique<IBusTestDesktop>();
        keyboard_ = std::make_unique<IBusKeyboard>();
        ASSERT_TRUE(keyboard_->engine().waitUntilRegistered(std::chrono::seconds(30)))
            << "the engine did not get its bus name";
        desktop_->useOurLayout();
    }

    static void TearDownTestSuite()
    {
        keyboard_.reset();
        desktop_.reset();
    }

    void SetUp() override
    {
        if (!HeadlessGnomeShell::installed()) {
            GTEST_SKIP() << "gnome-shell is not installed (scripts/setup installs it)";
        }
        ASSERT_TRUE(desktop_ && keyboard_);
    }

    static inline std::unique_ptr<IBusTestDesktop> desktop_;
    static inline std::unique_ptr<IBusKeyboard> keyboard_;
};

}  // namespace qm::test
