#include "platform/linux/keyboard/X11KeyRouter.h"

#include <algorithm>
#include <chrono>

#include "base/Log.h"
#include "platform/keyboard/KeyTapDispatcher.h"
#include "platform/linux/keyboard/X11GrabKeeper.h"
#include "platform/linux/keyboard/X11KeyTyper.h"
#include "platform/linux/keyboard/X11PostedKeyQueue.h"
#include "platform/linux/keyboard/X11SecureInput.h"
#include "platform/linux/keyboard/X11XtestDevice.h"
#include "platform/linux/keyboard/XkbKeyDecoder.h"

namespace qm {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

Bool X11KeyRouter::isGrabbedPressOf(Display*, XEvent* event, XPointer rawPress)
{
    const auto& raw = *reinterpret_cast<const RawPress*>(rawPress);
    return event->type == KeyPress && event->xkey.keycode == raw.xKeyCode && event->xkey.time == raw.time
               ? True
               : False;
}

void X11KeyRouter::takeUpKeymap()
{
    keymapStale_ = false;
    parts_.grabs.keymapChanged();
    if (!parts_.decoder.reloadKeymap()) {
        Log::log("⚠️ X11 keyboard: the new keymap could not be read; keys are decoded with the old one.");
    }
}

void X11KeyRouter::rawKey(const XIRawEvent& raw, unsigned long serial, bool press)
{
    const auto key = static_cast<std::uint32_t>(raw.detail);
    if (keymapStale_) [[unlikely]] {
        takeUpKeymap();
    }
    // Other XTEST clients (and the benchmarks' typists) send through our
    // device too: the clock is read only while a key of ours is on its way.
    const bool ours = parts_.xtest.isSource(raw.sourceid) && !parts_.posted.empty() &&
                      parts_.posted.takeIfOurs(key, press, Clock::now());
    if (press) {
        unpairedRawPress_ = RawPress{key, static_cast<Time>(raw.time)};
    }
    if (press && parts_.grabs.grabs().mayHaveMet(key, serial, parts_.decoder.coreModifiers())) {
        // The grabbed press follows its raw event at once; once the server has
        // answered a round trip it is there, or the grab did not take this key
        // (a modifier variant not grabbed, another client's grab).
        // Only that press: a key typed later, while some grab of ours was
        // active, may be waiting too.
        XEvent grabbed;
        auto* rawPress = reinterpret_cast<XPointer>(&*unpairedRawPress_);
        bool found = XCheckIfEvent(parts_.display, &grabbed, isGrabbedPressOf, rawPress);
        if (!found) {
            XSync(parts_.display, False);
            found = XCheckIfEvent(parts_.display, &grabbed, isGrabbedPressOf, rawPress);
        }
        if (found) {
            unpairedRawPress_.reset();
            handleGrabbedPress(grabbed.xkey, ours, false);
            return;
        }
    }
    KeyEvent event = makeEvent(key, press, ours);
    // Already delivered: the taps cannot swallow it.
    event.setAlreadyDelivered(true);
    parts_.taps.dispatch(event);
    parts_.grabs.update();
    if (!press && !ours) [[unlikely]] {
        parts_.typer.personReleased(key, serial);
        typeAgainIfPassed(key);
    }
    parts_.taps.runAfterEvent();
}

void X11KeyRouter::grabbedPress(const XKeyEvent& key)
{
    const bool rawSeen = unpairedRawPress_ && unpairedRawPress_->xKeyCode == key.keycode &&
                         unpairedRawPress_->time == key.time;
    unpairedRawPress_.reset();
    if (!rawSeen) {
        handleKeyOnlyWeGot(key, true);
        return;
    }
    // A grabbed press whose raw event went by as ungrabbed: the taps have seen it.
    handleGrabbedPress(key, false, true);
}

void X11KeyRouter::handleKeyOnlyWeGot(const XKeyEvent& key, bool press)
{
    // The server sends no raw event to the client whose grab is active, so
    // this is the only word of the key; and its window never got it.
    const auto xKeyCode = static_cast<std::uint32_t>(key.keycode);
    const bool ours = parts_.posted.takeIfOurs(xKeyCode, press, Clock::now());
    KeyEvent event = makeEvent(xKeyCode, press, ours);
    const bool modifier = event.type() == KeyEventType::flagsChanged;
    const bool swallow = dispatchPress(event, ours) && press;
    parts_.grabs.update();
    if (!press) {
        if (!ours) {
            // No raw event tells of this release: the typer hears of it here.
            parts_.typer.personReleased(xKeyCode, key.serial);
            typeAgainIfPassed(xKeyCode);
        }
    } else if (modifier || swallow) {
        // A modifier's state is the server's, whoever heard of the key.
    } else if (ours) {
        typeAgainNow(xKeyCode, key.state);
    } else {
        passedUntilRelease_.push_back(xKeyCode);
    }
    XFlush(parts_.display);
    parts_.taps.runAfterEvent();
}

void X11KeyRouter::typeAgainIfPassed(std::uint32_t xKeyCode)
{
    const auto passed = std::find(passedUntilRelease_.begin(), passedUntilRelease_.end(), xKeyCode);
    if (passed == passedUntilRelease_.end()) [[likely]] {
        return;
    }
    passedUntilRelease_.erase(passed);
    // With the modifiers held now.
    typeAgainNow(xKeyCode, parts_.decoder.coreModifiers());
}

void X11KeyRouter::typeAgainNow(std::uint32_t xKeyCode, unsigned int state)
{
    parts_.grabs.letThrough(xKeyCode, state, [this, xKeyCode] { parts_.typer.typeAgain(xKeyCode); });
}

void X11KeyRouter::handleGrabbedPress(const XKeyEvent& key, bool ours, bool alreadyDispatched)
{
    if (!parts_.grabs.grabs().freezes(key.keycode, key.state)) {
        handleUnfrozenPress(key, ours, alreadyDispatched);
        return;
    }
    const std::uint64_t token = parts_.grabs.frozen();
    parts_.secure.foreignGrab().noteOurGrab(key.serial);
    KeyEvent event = alreadyDispatched ? KeyEvent{} : makeEvent(key.keycode, true, ours);
    const bool swallow = !alreadyDispatched && dispatchPress(event, ours);
    // The grabs change before the thaw, so that the keys the server holds
    // behind this one meet the new set.
    parts_.grabs.update();
    parts_.grabs.letGo(token, swallow);
    parts_.taps.runAfterEvent();
}

void X11KeyRouter::handleUnfrozenPress(const XKeyEvent& key, bool ours, bool alreadyDispatched)
{
    // The press is ours alone and the keyboard goes on: nothing waits here.
    parts_.secure.foreignGrab().noteOurGrab(key.serial);
    KeyEvent event = alreadyDispatched ? KeyEvent{} : makeEvent(key.keycode, true, ours);
    const bool swallow = !alreadyDispatched && dispatchPress(event, ours);
    parts_.grabs.update();
    // The grab holds every key until this one's release: let go at once, so
    // that the keys after it reach their window.
    XUngrabKeyboard(parts_.display, CurrentTime);
    if (ours) {
        // Our own press typed again met our grab after all (the modifiers
        // changed on the way): it is released already, so it goes again now,
        // past the grab of exactly the modifiers it came with.
        typeAgainNow(key.keycode, key.state);
    } else if (!swallow) {
        // Passed: typed again for the window with the focus once the person
        // let go of the key (a press of a key still down would go nowhere).
        passedUntilRelease_.push_back(key.keycode);
    }
    XFlush(parts_.display);
    parts_.grabs.countAnswered();
    parts_.taps.runAfterEvent();
}

KeyEvent X11KeyRouter::makeEvent(std::uint32_t xKeyCode, bool press, bool ours)
{
    return maker_.make(xKeyCode, press, ours, !parts_.secure.on());
}

bool X11KeyRouter::dispatchPress(KeyEvent& event, bool ours)
{
    // Our own keys and secret ones always reach their window.
    return parts_.taps.dispatch(event) && !ours && !parts_.secure.on();
}

}  // namespace qm
