/*
 * Gives the program its handle on the in-process IBus engine: each method forwards to the shared
 * Impl, which holds the loop thread, the bus connection, the engines the daemon created and the
 * focused field's session. Queries and edits go to impl_->session() and give a neutral answer
 * (nullopt, false, an empty view, freeForm or notFound) when no field has the focus. Apart from
 * the atomics read here (secret and field focus, the menu counters), Impl state is touched without
 * a lock, so those calls belong on the engine thread, which post and postAfter queue work onto.
 * The constructor returns only once the thread has started, and stop ends it by posting a quit.
 */
#include "platform/linux/ibus/IBusKeyboardEngine.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ibus.h>

#include "base/Text.h"
#include "platform/linux/ibus/IBusKeyboardEngineImpl.h"

namespace qm {

IBusKeyboardEngine::IBusKeyboardEngine(KeyHandler handler, std::string component,
                                       std::function<void()> keyAnswered)
    : impl_(std::make_shared<Impl>(std::move(handler), std::move(component), std::move(keyAnswered)))
{
    // The thread holds its own copy of the shared_ptr, so Impl outlives this object when the
    // thread is detached.
    impl_->thread = std::thread(&Impl::main, impl_);
    std::unique_lock lock(impl_->mutex);
    // Blocks under the mutex until the thread sets started, so post and isEngineThread can be used
    // as soon as the constructor returns.
    impl_->changed.wait(lock, [this] { return impl_->started; });
}

IBusKeyboardEngine::~IBusKeyboardEngine()
{
    stop();
}

void IBusKeyboardEngine::stop()
{
    // A second call, including the destructor's after an explicit stop, returns here because the
    // thread is no longer joinable.
    if (!impl_->thread.joinable()) {
        return;
    }
    // The quit is queued like any other task rather than run directly, so the loop ends from
    // within its own thread.
    impl_->post([impl = impl_.get()] { g_main_loop_quit(impl->loop.get()); });
    // A thread cannot join itself, so on the engine thread the thread is detached instead, and its
    // copy of impl_ keeps Impl alive.
    if (isEngineThread()) {
        impl_->thread.detach();
    } else {
        impl_->thread.join();
    }
}

bool IBusKeyboardEngine::waitUntilRegistered(std::chrono::milliseconds wait) const
{
    std::unique_lock lock(impl_->mutex);
    // Returns false if registered is still unset after `wait`.
    return impl_->changed.wait_for(lock, wait, [this] { return impl_->registered; });
}

void IBusKeyboardEngine::post(std::function<void()> task)
{
    impl_->post(std::move(task));
}

void IBusKeyboardEngine::postAfter(std::chrono::milliseconds delay, std::function<void()> task)
{
    // A zero or negative delay becomes 1 ms, and the count is narrowed to guint for GLib.
    impl_->post(std::move(task),
                static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 1)));
}

void IBusKeyboardEngine::setFieldObserver(FieldObserver observer)
{
    // Stored without a lock, so this must be called on the engine thread; IBusKeyboard posts these
    // calls there.
    impl_->fieldObserver = std::move(observer);
}

void IBusKeyboardEngine::setFieldEnteredObserver(std::function<void()> observer)
{
    impl_->fieldEnteredObserver = std::move(observer);
}

void IBusKeyboardEngine::setCaretMovedObserver(std::function<void()> observer)
{
    impl_->caretMovedObserver = std::move(observer);
}

void IBusKeyboardEngine::setMenu(std::vector<IBusMenuProperty> rows,
                                 std::function<void(const std::string& key)> chosen)
{
    impl_->menuChosen = std::move(chosen);
    // The comparison comes after menuChosen is replaced, so an unchanged menu still takes the new
    // choice handler.
    if (rows == impl_->menu) {
        // The focused engine gave these as it took the focus: the desktop
        // rebuilds its indicator's menu at each, while the person's first
        // keys in the field wait behind it.
        return;
    }
    impl_->menu = std::move(rows);
    // Only the engine that has the focus re-registers the menu; if none does, the rows are just
    // stored.
    const auto focused = std::find_if(impl_->engines.begin(), impl_->engines.end(), [this](const auto& held) {
        return held.get() == impl_->focusedEngine;
    });
    if (focused != impl_->engines.end()) {
        impl_->registerMenu(focused->get());
    }
}

IBusKeyboardEngine::MenuTraffic IBusKeyboardEngine::menuTraffic() const
{
    // Both counters are atomics, so any thread may read them.
    return {.given = impl_->menusGiven.load(), .chosen = impl_->menuChoices.load()};
}

bool IBusKeyboardEngine::isEngineThread() const
{
    return std::this_thread::get_id() == impl_->threadId;
}

bool IBusKeyboardEngine::isSecretFieldFocused() const
{
    // A relaxed load: the flag is read on its own, and nothing else written by the engine thread
    // is ordered by it.
    return impl_->secretFocused.load(std::memory_order_relaxed);
}

bool IBusKeyboardEngine::isFieldFocused() const
{
    return impl_->fieldFocused.load(std::memory_order_relaxed);
}

bool IBusKeyboardEngine::hasFocusedField() const
{
    return impl_->session() != nullptr;
}

std::optional<IBusSurroundingText> IBusKeyboardEngine::surroundingText() const
{
    const auto* session = impl_->session();
    return session != nullptr ? session->surroundingText() : std::nullopt;
}

std::u16string_view IBusKeyboardEngine::typedText() const
{
    const auto* session = impl_->session();
    return session != nullptr ? session->typedText() : std::u16string_view();
}

IBusContentPurpose IBusKeyboardEngine::contentPurpose() const
{
    const auto* session = impl_->session();
    return session != nullptr ? session->contentPurpose() : IBusContentPurpose::freeForm;
}

bool IBusKeyboardEngine::typingUnshown() const
{
    const auto* session = impl_->session();
    return session != nullptr && session->typingUnshown();
}

bool IBusKeyboardEngine::fieldTextAwaited() const
{
    const auto* session = impl_->session();
    return session != nullptr && session->textAwaited();
}

bool IBusKeyboardEngine::takePressPassedBy()
{
    auto* session = impl_->session();
    return session != nullptr && session->takePressPassedBy();
}

bool IBusKeyboardEngine::typingMayStayUnshown() const
{
    const auto* session = impl_->session();
    return session != nullptr && session->typingMayStayUnshown();
}

std::optional<std::chrono::steady_clock::time_point> IBusKeyboardEngine::typingUnshownSince() const
{
    const auto* session = impl_->session();
    return session != nullptr ? session->typingUnshownSince() : std::nullopt;
}

void IBusKeyboardEngine::stopAwaitingTyping()
{
    if (auto* session = impl_->session()) {
        session->stopAwaitingTyping();
    }
}

std::optional<IBusCaretRectangle> IBusKeyboardEngine::caretRectangle() const
{
    const auto* session = impl_->session();
    return session != nullptr ? session->caretRectangle() : std::nullopt;
}

// With no field focused, nothing is deleted and notFound is returned.
IBusKeyboardEngine::Removal IBusKeyboardEngine::deleteBeforeCaret(std::u16string_view text)
{
    auto* session = impl_->session();
    return session != nullptr ? session->deleteBeforeCaret(text) : Removal::notFound;
}

void IBusKeyboardEngine::insertAtCaret(std::u16string_view text)
{
    if (auto* session = impl_->session()) {
        session->insertAtCaret(text);
    }
}

void IBusKeyboardEngine::sendEdit(std::size_t codePoints, std::u16string_view text)
{
    if (auto* session = impl_->session()) {
        session->sendEdit(codePoints, text);
    }
}

bool IBusKeyboardEngine::forwardBackSpaces(std::size_t count)
{
    auto* session = impl_->session();
    return session != nullptr && session->forwardBackSpaces(count);
}

bool IBusKeyboardEngine::forwardKey(std::uint32_t keyval, std::uint32_t keycode, std::uint32_t state)
{
    auto* session = impl_->session();
    return session != nullptr && session->forwardKey(keyval, keycode, state);
}

void IBusKeyboardEngine::commitText(std::u16string_view text)
{
    if (auto* session = impl_->session()) {
        // The session is told that the caret moves right over the text before the commit goes out.
        session->caretMovingRight(text);
        session->commitText(text);
    }
}

void IBusKeyboardEngine::showPopup(const IBusCaretPopup& popup)
{
    if (auto* session = impl_->session()) {
        session->showPopup(popup);
    }
}

void IBusKeyboardEngine::hidePopup()
{
    if (auto* session = impl_->session()) {
        session->hidePopup();
    }
    // Also hides the line that showPopupVisibly put up through the panel. The flag is cleared even
    // when the bus is down, so a later hide does not try again.
    if (impl_->lineShownAway && impl_->bus && ibus_bus_is_connected(impl_->bus.get())) {
        g_dbus_connection_call(ibus_bus_get_connection(impl_->bus.get()), IBUS_SERVICE_PANEL, IBUS_PATH_PANEL,
                               IBUS_INTERFACE_PANEL, "HideAuxiliaryText", nullptr, nullptr,
                               G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
    }
    impl_->lineShownAway = false;
}

void IBusKeyboardEngine::showPopupVisibly(const IBusCaretPopup& popup, const IBusCaretRectangle& elsewhere,
                                          int topBarHeight)
{
    auto* session = impl_->session();
    const auto caret = session != nullptr ? session->caretRectangle() : std::nullopt;
    // The popup goes at the caret only if the caret's bottom edge lies below the top bar: a caret
    // at y 10 with height 20 against a 32-pixel bar ends at 30 and takes the panel path instead.
    if (caret && caret->y + caret->height > topBarHeight) {
        session->showPopup(popup);
        return;
    }
    if (!impl_->bus || !ibus_bus_is_connected(impl_->bus.get())) {
        return;
    }
    // No caret to show it at (no field has the focus, or the desktop's own
    // entry, whose caret the panel is told as the screen's corner): the
    // daemon would draw it there, over the top bar, or nowhere.
    GDBusConnection* connection = ibus_bus_get_connection(impl_->bus.get());
    // The calls expect no reply and use the default timeout; NO_AUTO_START keeps an absent panel
    // from being launched.
    const auto call = [connection](const char* method, GVariant* parameters) {
        g_dbus_connection_call(connection, IBUS_SERVICE_PANEL, IBUS_PATH_PANEL, IBUS_INTERFACE_PANEL, method,
                               parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                               nullptr);
    };
    // Any lookup table is hidden first, then the panel's cursor is moved to `elsewhere`, so the
    // auxiliary line appears there.
    call("HideLookupTable", nullptr);
    call("SetCursorLocation",
         g_variant_new("(iiii)", elsewhere.x, elsewhere.y, elsewhere.width, elsewhere.height));
    const std::string line = text::toUtf8(popup.line);
    // The text is floating: the serialization keeps nothing of it.
    auto* text = static_cast<IBusText*>(g_object_ref_sink(ibus_text_new_from_string(line.c_str())));
    call("UpdateAuxiliaryText",
         g_variant_new("(vb)", ibus_serializable_serialize(IBUS_SERIALIZABLE(text)), TRUE));
    // Drops the reference taken by g_object_ref_sink above.
    g_object_unref(text);
    // Tells hidePopup that the panel's auxiliary line needs hiding too.
    impl_->lineShownAway = true;
}

}  // namespace qm
