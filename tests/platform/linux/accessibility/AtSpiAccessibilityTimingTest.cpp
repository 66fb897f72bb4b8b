#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXNotification.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/accessibility/AccessibilityBusSession.h"
#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "platform/linux/accessibility/AtSpiAccessibilityTest.h"

#include <QEventLoop>
#include <QTimer>

// Last: Xlib defines short macro names.
#include "support/QtTestApplication.h"
#include "support/SlowerBuild.h"
#include "support/TextFieldApp.h"
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace qm::test {
namespace {

using Toolkit = TextFieldApp::Toolkit;

// One key typed from this process through XTEST and told to the bus's side
// as the keyboard tells it, so that a read follows the key by microseconds,
// not by a program's start. The key is told before it is sent: the
// application's caret move can reach the caret watch before XSync returns
// here, and a move heard before the key was told does not count as its echo
// (the read would sit out the whole wait). Every earlier echo was waited for,
// so none can pass for this key's. Each is told as a key of a trigger being
// typed, whose caret moves go on being heard while the keys come (the keys
// of plain typing have them let go until a pause).
void typeKey(Display* display, const char* key, AtSpiAccessibility& accessibility)
{
    const KeyCode code = XKeysymToKeycode(display, XStringToKeysym(key));
    if (accessibility.noteKeyDelivered(true)) {
        accessibility.wakeCaretWatch();
    }
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XSync(display, False);
}

// A stopped application answers nothing: each call fails within its timeout,
// calls to it never queue up behind each other, and it answers again once
// continued.
TEST_P(AtSpiAccessibilityTest, AHungApplicationFailsCallsWithinTheTimeout)
{
    app->command("text entry buy milk");
    const AXUIElement field = focusedField("entry");
    ASSERT_FALSE(field.isNull());
    ASSERT_EQ(field.setMessagingTimeout(0.2F), AXError::success);
    app->freeze();
    for (int i = 0; i < 3; ++i) {
        const auto start = std::chrono::steady_clock::now();
        AXValue value;
        EXPECT_EQ(field.copyAttributeValue(AXAttribute::selectedTextRange, value), AXError::cannotComplete);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_LT(took, std::chrono::milliseconds(800));
        EXPECT_TRUE(value.isNone());
    }
    app->thaw();
    const bool answers = pumpQtUntil(
        [&] {
            AXValue value;
            return field.copyAttributeValue(AXAttribute::value, value) == AXError::success &&
                   value.asString() == "buy milk";
        },
        std::chrono::seconds(5));
    EXPECT_TRUE(answers);
}

// A key reaches the application a few milliseconds after the X server took
// it (many more on a loaded machine); a read made right after the key waits
// for the application's echo, however long it takes.
TEST_P(AtSpiAccessibilityTest, ReadsTheKeyJustTypedOnceTheApplicationShowsIt)
{
    const AXUIElement field = focusedField("entry");
    ASSERT_FALSE(field.isNull());
    // The fixture's own change of the text comes as the bus's events too:
    // heard only after the first key (a loaded machine), they would pass for
    // that key's echo. It is one text change and a caret move, in either
    // order (Qt moves the caret first).
    bool textChangeHeard = false;
    bool caretMoveHeard = false;
    std::shared_ptr<AXObserver> observer;
    ASSERT_EQ(accessibility->createObserver(
                  app->pid(),
                  [&](const AXUIElement& element, std::string_view notification) {
                      if (element != field) {
                          return;
                      }
                      (notification == AXNotification::valueChanged ? textChangeHeard : caretMoveHeard) =
                          true;
                  },
                  observer),
              AXError::success);
    for (const auto notification : {AXNotification::valueChanged, AXNotification::selectedTextChanged}) {
        ASSERT_EQ(observer->addNotification(field, notification), AXError::success);
    }
    observer->addToMainLoop();
    app->command("text entry //not");
    ASSERT_TRUE(pumpQtUntil([&] { return textChangeHeard && caretMoveHeard; }, otherApplicationBound));
    observer.reset();
    accessibility->setKeyEchoWait(std::chrono::seconds(10));
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::string expected = "//not";
    for (const char* key : {"e", "x", "y", "z"}) {
        typeKey(display, key, *accessibility);
        expected += key;
        EXPECT_EQ(read(field, AXAttribute::value).asString(), expected);
        EXPECT_EQ(read(field, AXAttribute::selectedTextRange).asRange(),
                  (AXTextRange{static_cast<std::int64_t>(expected.size()), 0}));
    }
    XCloseDisplay(display);
}

// With no observer of text changes, the bus keeps each key's text change
// from the program; a read of the text right after a key then waits for the
// key's caret move, and never sits out the whole wait for a text change
// that is not coming.
TEST_P(AtSpiAccessibilityTest, ReadsTheKeyJustTypedByItsCaretMoveWhenNoTextChangeIsHeard)
{
    const AXUIElement field = focusedField("entry");
    ASSERT_FALSE(field.isNull());
    // The fixture's own change of the text is heard before the first key,
    // not taken for that key's echo.
    bool caretMoveHeard = false;
    std::shared_ptr<AXObserver> observer;
    ASSERT_EQ(accessibility->createObserver(
                  app->pid(),
                  [&](const AXUIElement& element, std::string_view) {
                      caretMoveHeard = caretMoveHeard || element == field;
                  },
                  observer),
              AXError::success);
    ASSERT_EQ(observer->addNotification(field, AXNotification::selectedTextChanged), AXError::success);
    observer->addToMainLoop();
    app->command("text entry //not");
    ASSERT_TRUE(pumpQtUntil([&] { return caretMoveHeard; }, otherApplicationBound));
    observer.reset();
    constexpr auto echoWait = std::chrono::seconds(20);
    accessibility->setKeyEchoWait(echoWait);
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    std::string expected = "//not";
    const auto start = std::chrono::steady_clock::now();
    for (const char* key : {"e", "x"}) {
        typeKey(display, key, *accessibility);
        expected += key;
        EXPECT_EQ(read(field, AXAttribute::value).asString(), expected);
    }
    XCloseDisplay(display);
    EXPECT_LT(std::chrono::steady_clock::now() - start, echoWait)
        << "a read sat out the wait for its key's echo";
}

// As in the program: the reads come from a thread of their own (the
// capture's) while Qt's loop waits on the main thread, in GLib's default main
// context. No read sits out its timeout because the main thread took its
// reply.
TEST_P(AtSpiAccessibilityTest, ReadsFromAnotherThreadWhileQtsLoopWaitsNeverSitOutTheirTimeout)
{
    app->command("text entry " + emojiLine);
    const AXUIElement field = focusedField("entry");
    ASSERT_FALSE(field.isNull());
    // A read whose reply another thread took waits out this timeout and
    // fails. A loaded machine delays a read that was answered by far less,
    // though not by nothing: at load 40 one of 4000 took 560 ms, 220 of them
    // on the bus and 340 before the reading thread ran again.
    constexpr int timeoutMs = 3000 * kSlowerBuild;
    field.setMessagingTimeout(static_cast<float>(timeoutMs) / 1000.0F);
    constexpr int reads = 4000;
    std::atomic<bool> done{false};
    std::vector<double> slow;
    std::thread reader([&] {
        for (int i = 0; i < reads; ++i) {
            const auto start = std::chrono::steady_clock::now();
            AXValue value;
            const AXError error = field.copyAttributeValue(AXAttribute::value, value);
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (error != AXError::success || value.asString() != emojiLine || ms > timeoutMs * 0.8) {
                slow.push_back(ms);
            }
        }
        done = true;
    });
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done) {
            loop.quit();
        }
    });
    check.start(10);
    loop.exec();
    reader.join();
    EXPECT_TRUE(slow.empty()) << slow.size() << " of " << reads << " reads failed or waited, the first "
                              << slow.front() << " ms";
}

// The round trips the capture path makes, timed against this fixture.
TEST_P(AtSpiAccessibilityTest, ReportsTheLatencyOfTheMainReads)
{
    app->command("text entry " + emojiLine);
    const AXUIElement field = focusedField("entry");
    ASSERT_FALSE(field.isNull());
    const AXUIElement systemWide = accessibility->systemWideElement();
    struct Read {
        const char* name;
        std::function<AXError()> call;
    };
    const Read reads[] = {
        {"focused element",
         [&] {
             AXValue v;
             return systemWide.copyAttributeValue(AXAttribute::focusedUIElement, v);
         }},
        {"value",
         [&] {
             AXValue v;
             return field.copyAttributeValue(AXAttribute::value, v);
         }},
        {"selected range",
         [&] {
             AXValue v;
             return field.copyAttributeValue(AXAttribute::selectedTextRange, v);
         }},
        {"bounds for range",
         [&] {
             AXValue v;
             return field.copyParameterizedAttributeValue(AXAttribute::boundsForRange, AXValue::range({9, 6}),
                                                          v);
         }},
    };
    for (const Read& r : reads) {
        std::vector<double> micros;
        for (int i = 0; i < 300; ++i) {
            const auto start = std::chrono::steady_clock::now();
            ASSERT_EQ(r.call(), AXError::success) << r.name;
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(micros.begin(), micros.end());
        const double p50 = micros[micros.size() / 2];
        const double p99 = micros[micros.size() * 99 / 100];
        std::printf("[ latency  ] %s %s: p50 %.0f us, p99 %.0f us\n", nameOf(GetParam()).c_str(), r.name, p50,
                    p99);
        EXPECT_LT(p50, 20000.0) << r.name;
    }
}

// Our own windows answer on our main thread, which may be the one waiting.
TEST(AtSpiOwnProcessTest, CallsToThisProgramsOwnElementsFailAtOnce)
{
    auto accessibility = AccessibilityBusSession::shared().makeAccessibility();
    const AXUIElement self = accessibility->applicationElement(static_cast<std::int32_t>(getpid()));
    const auto start = std::chrono::steady_clock::now();
    AXValue value;
    EXPECT_EQ(self.copyAttributeValue(AXAttribute::focusedUIElement, value), AXError::cannotComplete);
    // Asked over the bus, the call would wait out its messaging timeout; a
    // loaded machine may still take a few hundred milliseconds to say no.
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::duration<float>(AtSpiAccessibility::defaultTimeout));
}

// The accessibility half of removing a trigger (focused element, value,
// selection, then the range edit checked by reading back), timed beside one
// read of the value in the same run.
TEST_P(AtSpiAccessibilityTest, ReportsTheLatencyOfRemovingATrigger)
{
    const AXUIElement systemWide = accessibility->systemWideElement();
    const auto percentile = [](std::vector<double> values, int p) {
        std::sort(values.begin(), values.end());
        return values[values.size() * static_cast<std::size_t>(p) / 100];
    };
    // As in the program, the focus is known before the trigger completes: a
    // fresh Accessibility may still be looking for it.
    ASSERT_FALSE(focusedField("entry").isNull());
    std::vector<double> removals;
    std::vector<double> reads;
    for (int i = 0; i < 60; ++i) {
        app->command("text entry " + emojiLine);
        const auto start = std::chrono::steady_clock::now();
        AXValue focused;
        ASSERT_EQ(systemWide.copyAttributeValue(AXAttribute::focusedUIElement, focused), AXError::success);
        const AXUIElement field = *focused.asElement();
        AXValue value;
        AXValue range;
        ASSERT_EQ(field.copyAttributeValue(AXAttribute::value, value), AXError::success);
        ASSERT_EQ(field.copyAttributeValue(AXAttribute::selectedTextRange, range), AXError::success);
        ASSERT_EQ(field.setAttributeValue(AXAttribute::selectedTextRange, AXValue::range({9, 6})),
                  AXError::success);
        ASSERT_EQ(field.setAttributeValue(AXAttribute::selectedText, AXValue::string("")), AXError::success);
        removals.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        const auto readStart = std::chrono::steady_clock::now();
        ASSERT_EQ(field.copyAttributeValue(AXAttribute::value, value), AXError::success);
        reads.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - readStart).count());
        ASSERT_EQ(value.asString(), "h\u00e9llo \U0001F44D ");
    }
    std::printf("[ latency  ] %s trigger removal: p50 %.0f us, p99 %.0f us; one value read: p50 %.0f us, p99 "
                "%.0f us\n",
                nameOf(GetParam()).c_str(), percentile(removals, 50), percentile(removals, 99),
                percentile(reads, 50), percentile(reads, 99));
}

}  // namespace
}  // namespace qm::test
