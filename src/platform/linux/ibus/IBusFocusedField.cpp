#include "platform/linux/ibus/IBusFocusedField.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/linux/ibus/IBusKeyboardEngine.h"

namespace qm {

namespace {

// What a caller and its task on the engine's thread share: the task may run
// after the caller gave up, and must then do nothing.
template <typename Answer> struct Exchange {
    std::mutex mutex;
    std::condition_variable finished;
    bool claimed = false;  // the task began, or the caller gave up on it
    bool done = false;
    std::optional<Answer> answer;
};

// Whether the client has shown the keys typed last, or stayed quiet for
// typingShownTimeout since the engine passed the last of them: then it never
// will (GNOME Shell hands the engine no empty text, so a Return that opens an
// empty line in a text view is never told of), and the key is long handled.
bool typingSettled(IBusKeyboardEngine& engine)
{
    const auto since = engine.typingUnshownSince();
    return !since || std::chrono::steady_clock::now() >= *since + IBusFocusedField::typingShownTimeout;
}

// The task: tried again a millisecond later while it awaits the typing.
template <typename Answer> struct Attempt {
    std::shared_ptr<Exchange<Answer>> exchange;
    std::function<Answer()> body;
    IBusKeyboardEngine* engine;
    bool awaitTyping;
    std::chrono::steady_clock::time_point typingDeadline;

    void operator()() const
    {
        std::unique_lock lock(exchange->mutex);
        if (exchange->claimed) {
            return;  // the caller gave up on it
        }
        if (awaitTyping && !typingSettled(*engine) && std::chrono::steady_clock::now() < typingDeadline) {
            lock.unlock();
            engine->postAfter(std::chrono::milliseconds(1), *this);
            return;
        }
        exchange->claimed = true;
        lock.unlock();
        Answer answer = body();
        lock.lock();
        exchange->answer = std::move(answer);
        exchange->done = true;
        lock.unlock();
        exchange->finished.notify_all();
    }
};

}  // namespace

IBusFocusedField::IBusFocusedField(IBusKeyboardEngine& engine) : engine_(engine) {}

template <typename Answer>
Answer IBusFocusedField::onEngine(std::function<Answer()> body, Answer fallback, bool edit)
{
    const auto start = std::chrono::steady_clock::now();
    if (engine_.isEngineThread()) {
        return body();
    }
    auto exchange = std::make_shared<Exchange<Answer>>();
    engine_.post(Attempt<Answer>{exchange, std::move(body), &engine_, edit, start + typingShownTimeout});
    std::unique_lock lock(exchange->mutex);
    const auto deadline = start + (edit ? editTimeout : readTimeout);
    if (!exchange->finished.wait_until(lock, deadline, [&] { return exchange->done; })) {
        if (!exchange->claimed) {
            exchange->claimed = true;
            return fallback;
        }
        // Under way on the engine's thread: it changes the field, so its answer counts.
        exchange->finished.wait(lock, [&] { return exchange->done; });
    }
    return std::move(*exchange->answer);
}

std::optional<std::u16string> IBusFocusedField::textBeforeCaret()
{
    return onEngine<std::optional<std::u16string>>(
        [this]() -> std::optional<std::u16string> {
            const auto surrounding = engine_.surroundingText();
            if (!surrounding || qm::isSecret(engine_.contentPurpose())) {
                return std::nullopt;
            }
            const std::size_t caret =
                std::min({surrounding->caret, surrounding->anchor, surrounding->text.size()});
            return surrounding->text.substr(0, caret);
        },
        std::nullopt);
}

std::optional<Rect> IBusFocusedField::caretBounds()
{
    return onEngine<std::optional<Rect>>(
        [this]() -> std::optional<Rect> {
            const auto caret = engine_.caretRectangle();
            if (!engine_.hasFocusedField() || !caret) {
                return std::nullopt;
            }
            return Rect(caret->x, caret->y, caret->width, caret->height);
        },
        std::nullopt);
}

std::optional<Rect> IBusFocusedField::frame()
{
    return std::nullopt;  // the client tells its caret only
}

bool IBusFocusedField::isSecret()
{
    return engine_.isSecretFieldFocused();
}

FocusedField::RemovalResult IBusFocusedField::removeBeforeCaret(std::u16string_view text,
                                                                const RemovalHooks& hooks)
{
    return onEngine<RemovalResult>(
        [this, text = std::u16string(text), &hooks]() -> RemovalResult {
            if (!engine_.hasFocusedField() || qm::isSecret(engine_.contentPurpose()) ||
                engine_.typingUnshown()) {
                return {Removal::unreadable, {}};
            }
            const auto surrounding = engine_.surroundingText();
            if (surrounding && surrounding->caret != surrounding->anchor) {
                // A selection: the client deletes around the caret, and Delete keys take the selection.
                return {Removal::caretMoved, text};
            }
            const bool inField =
                surrounding &&
                std::u16string_view(surrounding->text).substr(0, surrounding->caret).ends_with(text);
            if (!inField && !engine_.typedText().ends_with(text)) {
                return {surrounding ? Removal::notThere : Removal::unreadable, {}};
            }
            if (hooks.mayEdit && !hooks.mayEdit()) {
                return {Removal::givenUp, {}};
            }
            const auto removal = engine_.deleteBeforeCaret(text);
            return {removal == IBusKeyboardEngine::Removal::notFound ? Removal::unreadable : Removal::removed,
                    {}};
        },
        RemovalResult{}, true);
}

bool IBusFocusedField::insertAtCaret(std::u16string_view text)
{
    return onEngine<bool>(
        [this, text = std::u16string(text)] {
            if (!engine_.hasFocusedField() || qm::isSecret(engine_.contentPurpose()) ||
                !typingSettled(engine_)) {
                return false;
            }
            // Typed keys would wait at the same gate, behind the same key:
            // once the client has been quiet that long, the text goes.
            engine_.stopAwaitingTyping();
            engine_.commitText(text);
            return true;
        },
        false, true);
}

}  // namespace qm
