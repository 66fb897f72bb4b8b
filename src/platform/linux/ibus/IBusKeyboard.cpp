#include "platform/linux/ibus/IBusKeyboard.h"

#include <algorithm>
#include <future>
#include <utility>
#include <vector>

#include <unistd.h>

#include <fmt/format.h>

#include "base/Log.h"
#include "platform/keyboard/ChainedEventTap.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/KeyTapDispatcher.h"
#include "platform/linux/ibus/IBusKeyMapping.h"

namespace qm {

// What the engine's key handler and the keyboard share: the taps, run on the
// engine's thread.
struct IBusKeyboard::Taps {
    // The taps' changes reach the engine's thread through its own queue,
    // behind the keys already there.
    Taps() : dispatcher([this] { engine->post([this] { dispatcher.applyChanges(); }); }) {}

    KeyTapDispatcher dispatcher;
    // Set once, before any tap exists.
    IBusKeyboardEngine* engine = nullptr;

    // Engine thread only.
    bool droppedKeyLogged = false;

    // The typing pause's listener (setTypingPauseListener), the last press
    // and whether a timer is out for the pause. One timer runs at a time and
    // is set again for what is left when keys came meanwhile: a key only
    // stamps its time.
    std::chrono::milliseconds pauseAfter{0};
    std::function<void()> paused;
    std::chrono::steady_clock::time_point lastPressAt;
    bool pauseTimerOut = false;
    // Tells apart the timers set for an earlier listener.
    std::uint64_t pauseListenerGeneration = 0;

    bool key(const std::shared_ptr<Taps>& self, const KeyEvent& typed)
    {
        if (paused && typed.type() == KeyEventType::keyDown) {
            notePress(self);
        }
        // Blocks of the key before, if their turn has not come yet: they run
        // before this key reaches the taps.
        runAfterEvent();
        KeyEvent event = typed;
        // The blocks it gives run once the daemon was sent its answer (keyAnswered).
        return dispatcher.dispatch(event);
    }

    void runAfterEvent()
    {
        if (dispatcher.hasAfterEventWork()) {
            dispatcher.runAfterEvent();
        }
    }

    void notePress(const std::shared_ptr<Taps>& self)
    {
        lastPressAt = std::chrono::steady_clock::now();
        if (!pauseTimerOut) {
            armPauseTimer(self, pauseAfter);
        }
    }

    void armPauseTimer(const std::shared_ptr<Taps>& self, std::chrono::milliseconds delay)
    {
        pauseTimerOut = true;
        engine->postAfter(delay, [self, generation = pauseListenerGeneration] {
            if (generation == self->pauseListenerGeneration) {
                self->pauseTimerDue(self);
            }
        });
    }

    void pauseTimerDue(const std::shared_ptr<Taps>& self)
    {
        pauseTimerOut = false;
        const auto left = lastPressAt + pauseAfter - std::chrono::steady_clock::now();
        if (left > std::chrono::steady_clock::duration::zero()) {
            armPauseTimer(self, std::chrono::ceil<std::chrono::milliseconds>(left));
        } else if (paused) {
            paused();
        }
    }
};

IBusKeyboard::IBusKeyboard(std::string component)
    : taps_(std::make_shared<Taps>()),
      order_([this](std::u16string_view text) { engine_->sendEdit(0, text); },
             // A key sent before the field told its text could not be
             // known to change it: it would be awaited only until quiet.
             [this] { return postedHeldForField_ || engine_->typingUnshown(); })
{
    engine_ = std::make_unique<IBusKeyboardEngine>(
        [taps = taps_](const KeyEvent& event) { return taps->key(taps, event); }, std::move(component),
        [taps = taps_] { taps->runAfterEvent(); });
    taps_->engine = engine_.get();
    engine_->post([this] {
        engine_->setFieldObserver([this](bool focusLeft, std::optional<long> lengthChange) {
            fieldChanged(focusLeft, lengthChange);
        });
        engine_->setFieldEnteredObserver([this] { fieldEntered(); });
    });
}

IBusKeyboard::~IBusKeyboard()
{
    // Taps dropped later change nothing.
    taps_->dispatcher.taps()->detach();
    // Our tasks still queued there, and what the field tells until the thread
    // ends, reach the engine through engine_: it stays set until then.
    engine_->stop();
    engine_.reset();
}

std::shared_ptr<EventTap> IBusKeyboard::createTap(EventTap::Placement placement, EventTap::Options options,
                                                  EventMask eventsOfInterest, EventTap::Callback callback)
{
    auto tap = ChainedEventTap::create(taps_->dispatcher.taps(), placement, options, eventsOfInterest,
                                       std::move(callback));
    // The tap sees the keys that come after it was made, in its place among
    // the others: wait for the engine's thread to take it (on that thread it
    // takes it before the next key).
    if (!engine_->isEngineThread()) {
        sync(std::chrono::seconds(1));
    }
    return tap;
}

void IBusKeyboard::performAfterEvent(std::function<void()> block)
{
    taps_->dispatcher.performAfterEvent(std::move(block));
}

void IBusKeyboard::post(KeyEvent event)
{
    event.setSourceUserData(KeyEvent::ourSourceUserData);
    event.setSourcePid(static_cast<std::int32_t>(getpid()));
    engine_->post([this, event] { send(event); });
}

void IBusKeyboard::send(const KeyEvent& event)
{
    const bool down = event.type() == KeyEventType::keyDown;
    if (event.type() != KeyEventType::keyUp && !down) {
        return;  // modifiers alone change nothing in the client
    }
    const EventFlags shortcut = KeyEventFlags::command | KeyEventFlags::control;
    if (event.keyCode() == KeyCode::deleteKey && event.modifierFlags() == 0) {
        if (!down) {
            return;
        }
        // A BackSpace the client handles as typed, kept in the engine's
        // record of the keys (the field's own removal goes by the input
        // method's deletion, through the focused field).
        order_.forward([this] { return IBusPostedOrder::Forwarded{1, engine_->forwardBackSpaces(1)}; });
    } else if (!event.unicodeString().empty() && (event.flags() & shortcut) == 0) {
        if (!down) {
            return;
        }
        engine_->insertAtCaret(event.unicodeString());
        order_.commit(event.unicodeString());
    } else if (const auto keyval = IBusKeyMapping::keyval(event.keyCode())) {
        order_.forward([this, keyval = *keyval, keyCode = event.keyCode(), flags = event.flags(), down] {
            const bool changes = engine_->forwardKey(keyval, IBusKeyMapping::evdevCode(keyCode),
                                                     IBusKeyMapping::state(flags, !down));
            return IBusPostedOrder::Forwarded{down ? 1u : 0u, changes};
        });
    } else {
        if (!taps_->droppedKeyLogged) {
            taps_->droppedKeyLogged = true;
            Log::log(
                fmt::format("⌨️ IBus keyboard: no key to send for virtual key {}; such keys are dropped",
                            event.keyCode()));
        }
        return;
    }
    awaitQuietField();
}

void IBusKeyboard::fieldChanged(bool focusLeft, std::optional<long> lengthChange)
{
    if (focusLeft) {
        engine_->stopAwaitingTyping();
        postedHeldForField_ = false;
        order_.release();
        fieldTextAwaited_ = false;
        fieldFirstReportAwaited_ = false;
        if (newField_) {
            newField_({});
        }
        if (fieldLeft_) {
            fieldLeft_();
        }
    } else {
        if (!engine_->fieldTextAwaited()) {
            postedHeldForField_ = false;
        }
        // A key that reached the field past the engine (typed the moment
        // the person switched to it) is in the field's text only, which the
        // watch then takes again, as for a field just entered.
        if (engine_->takePressPassedBy()) {
            fieldTextAwaited_ = true;
        }
        if (fieldFirstReportAwaited_) {
            // The field's first report tells what it held as the focus came,
            // before a key or an edit sent since reached it: taken for their
            // change, it would let the next edit overtake a key on its way.
            fieldFirstReportAwaited_ = false;
            order_.fieldTold();
        } else {
            order_.fieldChanged(lengthChange);
        }
        tellFieldText(lengthChange.has_value());
    }
    awaitQuietField();
}

void IBusKeyboard::fieldEntered()
{
    fieldTextAwaited_ = true;
    fieldFirstReportAwaited_ = true;
    postedHeldForField_ = true;
    if (newField_) {
        newField_({});
    }
}

void IBusKeyboard::tellFieldText(bool changeReported)
{
    if (!fieldTextAwaited_) {
        return;
    }
    const auto surrounding = engine_->surroundingText();
    if (!surrounding) {
        return;  // a caret told first, or a field that tells no text
    }
    const std::size_t caret = std::min({surrounding->caret, surrounding->anchor, surrounding->text.size()});
    const std::u16string_view before = std::u16string_view(surrounding->text).substr(0, caret);
    // The desktop may hand the field to the engine only after the first keys
    // typed into a window just opened: the window typed those itself, and
    // only the field's text holds them. Its text may also come only after
    // the engine's first keys there: then a text that ends with those keys
    // holds what the window typed before them. The field's first report may
    // still be the text from before those keys reached it (it looks the
    // same when they repeat what stood before them), so only a report of a
    // change settles it; until then every report that holds the keys starts
    // the watch again.
    const std::u16string_view typed = engine_->typedText();
    if (!before.ends_with(typed)) {
        return;  // the keys typed here have not reached it yet
    }
    if (typed.empty() || changeReported) {
        fieldTextAwaited_ = false;
    }
    if (newField_) {
        newField_(before);
    }
}

void IBusKeyboard::awaitQuietField()
{
    const std::uint64_t generation = ++fieldGeneration_;
    // What surely changes the field is told of, however long a loaded
    // client takes: the gate waits for it. Only a key that may change
    // nothing, or the person's typing after such a key, may never be.
    const bool typingMayNotShow =
        order_.holding() && (postedHeldForField_ || engine_->typingMayStayUnshown());
    if (!order_.awaitsWhatMayNotCome() && !typingMayNotShow) {
        return;
    }
    engine_->postAfter(quietField, [this, generation] {
        // What the client told by now may wait behind the timer on this
        // thread: the gate opens only after that, if it still may.
        engine_->post([this, generation] {
            if (generation == fieldGeneration_) {
                engine_->stopAwaitingTyping();
                postedHeldForField_ = false;
                order_.release();
            }
        });
    });
}

bool IBusKeyboard::isSecureEventInputEnabled() const
{
    return engine_->isSecretFieldFocused();
}

void IBusKeyboard::showPopup(IBusCaretPopup popup)
{
    engine_->post([engine = engine_.get(), popup = std::move(popup)] { engine->showPopup(popup); });
}

void IBusKeyboard::showPopupVisibly(IBusCaretPopup popup, IBusCaretRectangle elsewhere, int topBarHeight)
{
    engine_->post([engine = engine_.get(), popup = std::move(popup), elsewhere, topBarHeight] {
        engine->showPopupVisibly(popup, elsewhere, topBarHeight);
    });
}

void IBusKeyboard::hidePopup()
{
    engine_->post([engine = engine_.get()] { engine->hidePopup(); });
}

void IBusKeyboard::setTypingPauseListener(std::chrono::milliseconds after, std::function<void()> paused)
{
    engine_->post([taps = taps_, after, paused = std::move(paused)]() mutable {
        ++taps->pauseListenerGeneration;
        taps->pauseTimerOut = false;
        taps->pauseAfter = after;
        taps->paused = std::move(paused);
    });
}

void IBusKeyboard::setNewFieldObserver(NewFieldObserver observer)
{
    engine_->post([this, observer = std::move(observer)]() mutable { newField_ = std::move(observer); });
}

void IBusKeyboard::setFieldLeftObserver(std::function<void()> observer)
{
    engine_->post([this, observer = std::move(observer)]() mutable { fieldLeft_ = std::move(observer); });
}

void IBusKeyboard::setCaretMovedObserver(std::function<void()> observer)
{
    engine_->post([engine = engine_.get(), observer = std::move(observer)]() mutable {
        engine->setCaretMovedObserver(std::move(observer));
    });
}

bool IBusKeyboard::sync(std::chrono::milliseconds timeout)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ran = done->get_future();
    engine_->post([done] { done->set_value(); });
    return ran.wait_for(timeout) == std::future_status::ready;
}

}  // namespace qm
