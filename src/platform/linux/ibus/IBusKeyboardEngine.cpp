#include "platform/linux/ibus/IBusKeyboardEngine.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <ibus.h>

#include "base/Log.h"
#include "base/Text.h"
#include "platform/linux/GLibOwned.h"
#include "platform/linux/ibus/IBusEngineObject.h"
#include "platform/linux/ibus/IBusGlobalEngineWait.h"
#include "platform/runtime/ThreadName.h"

namespace qm {

// What the thread and the object share: the thread keeps it while it runs.
struct IBusKeyboardEngine::Impl final : IBusEngineObjectOwner {
    using Task = std::function<void()>;

    Impl(KeyHandler keyHandler, std::string component, std::function<void()> answered)
        : handler(std::move(keyHandler)), componentName(std::move(component)),
          keyAnsweredObserver(std::move(answered))
    {
    }

    const KeyHandler handler;
    const std::string componentName;
    const std::function<void()> keyAnsweredObserver;
    // The loop goes before its context.
    const GOwned<GMainContext> context{g_main_context_new()};
    const GOwned<GMainLoop> loop{g_main_loop_new(context.get(), FALSE)};
    std::thread thread;
    std::thread::id threadId;

    // Engine thread only.
    GObjectRef<IBusBus> bus;
    GObjectRef<IBusFactory> factory;
    // A reference of ours to each engine the factory made, for destroying
    // what the daemon leaves when the engine stops.
    std::vector<GObjectRef<IBusEngine>> engines;
    IBusEngineSession* focused = nullptr;
    // Whether the panel was told a line directly, away from any caret.
    bool lineShownAway = false;
    unsigned nextEngine = 0;
    FieldObserver fieldObserver;
    std::function<void()> fieldEnteredObserver;
    std::function<void()> caretMovedObserver;
    std::vector<IBusMenuProperty> menu;
    std::function<void(const std::string&)> menuChosen;
    std::atomic<std::size_t> menusGiven{0};
    std::atomic<std::size_t> menuChoices{0};
    IBusEngine* focusedEngine = nullptr;
    // What keepGlobalEngine() holds the daemon to, the engine last asked for
    // again and how many times in a row.
    std::function<std::optional<std::string>(const std::string&)> wantedEngine;
    std::string engineAskedFor;
    int asksInARow = 0;
    IBusGlobalEngineWait globalEngineWait{std::chrono::seconds(2), std::chrono::seconds(6)};
    // Whether the field the engine had last is secret, kept after it left.
    bool lastFieldSecret = false;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    bool started = false;
    bool registered = false;
    std::optional<GlobalEngine> globalSeen;
    std::string globalHeard;
    // The focused session's purpose, for other threads.
    std::atomic<bool> secretFocused{false};
    // Whether one of the engine's sessions has a field, for other threads.
    std::atomic<bool> fieldFocused{false};

    void post(Task task, guint delayMilliseconds = 0)
    {
        auto* heap = new Task(std::move(task));
        const GOwned<GSource> source(delayMilliseconds > 0 ? g_timeout_source_new(delayMilliseconds)
                                                           : g_idle_source_new());
        g_source_set_callback(
            source.get(),
            [](gpointer data) -> gboolean {
                (*static_cast<Task*>(data))();
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<Task*>(data); });
        g_source_attach(source.get(), context.get());
    }

    void setRegistered(bool value)
    {
        {
            std::lock_guard lock(mutex);
            registered = value;
        }
        changed.notify_all();
    }

    bool isRegistered() const
    {
        std::lock_guard lock(mutex);
        return registered;
    }

    void sessionFocused(IBusEngineSession& session) override
    {
        if (focused != nullptr && focused != &session && fieldObserver) {
            fieldObserver(true, std::nullopt);
        }
        focused = &session;
        fieldFocused.store(true);
        secretFocused.store(isSecret(session.contentPurpose()));
        lastFieldSecret = isSecret(session.contentPurpose());
    }
    void sessionEntered(IBusEngineSession& session) override
    {
        sessionFocused(session);
        if (fieldEnteredObserver) {
            fieldEnteredObserver();
        }
    }
    void sessionUnfocused(IBusEngineSession& session) override
    {
        if (focused == &session) {
            focused = nullptr;
            fieldFocused.store(false);
            secretFocused.store(false);
            if (fieldObserver) {
                fieldObserver(true, std::nullopt);
            }
        }
    }
    void sessionFieldChanged(IBusEngineSession& session) override
    {
        if (focused == &session && fieldObserver) {
            fieldObserver(false, session.lastLengthChange());
        }
    }
    void sessionCaretMoved(IBusEngineSession& session) override
    {
        if (focused == &session && caretMovedObserver) {
            caretMovedObserver();
        }
    }
    void sessionPurposeChanged(IBusEngineSession& session) override
    {
        if (focused == &session) {
            secretFocused.store(isSecret(session.contentPurpose()));
            lastFieldSecret = isSecret(session.contentPurpose());
            // What it told before saying it is secret is none of ours.
            if (isSecret(session.contentPurpose()) && fieldEnteredObserver) {
                fieldEnteredObserver();
            }
        }
    }
    void sessionGone(IBusEngineSession& session) override { sessionUnfocused(session); }
    void keyAnswered(IBusEngineSession&) override
    {
        if (keyAnsweredObserver) {
            keyAnsweredObserver();
        }
    }

    void engineFocused(IBusEngine* engine) override
    {
        focusedEngine = engine;
        registerMenu(engine);
    }
    void propertyActivated(const std::string& key) override
    {
        ++menuChoices;
        if (menuChosen) {
            menuChosen(key);
        }
    }

    static IBusPropList* propList(const std::vector<IBusMenuProperty>& rows)
    {
        IBusPropList* list = ibus_prop_list_new();
        for (const IBusMenuProperty& row : rows) {
            IBusPropList* submenu = row.submenu.empty() ? nullptr : propList(row.submenu);
            const IBusPropType type = row.separator        ? PROP_TYPE_SEPARATOR
                                      : submenu != nullptr ? PROP_TYPE_MENU
                                                           : PROP_TYPE_NORMAL;
            IBusProperty* property = ibus_property_new(
                row.key.c_str(), type, ibus_text_new_from_string(row.label.c_str()), nullptr, nullptr,
                row.sensitive ? TRUE : FALSE, TRUE, PROP_STATE_UNCHECKED, submenu);
            ibus_prop_list_append(list, property);
        }
        return list;
    }

    void registerMenu(IBusEngine* engine)
    {
        if (engine == nullptr || menu.empty()) {
            return;
        }
        // The list and its rows are floating: the engine's call takes them.
        ibus_engine_register_properties(engine, propList(menu));
        ++menusGiven;
    }

    static IBusEngine* createEngine(IBusFactory* factory, const gchar* name, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        const std::string path = "/com/quillmarker/app/IBus/Engine/" + std::to_string(++self->nextEngine);
        IBusEngine* engine = IBusEngineObject::create(
            name, path, ibus_service_get_connection(IBUS_SERVICE(factory)), self->handler, *self);
        // The factory hands its reference to the daemon's proxy.
        self->engines.push_back(GObjectRef<IBusEngine>::share(engine));
        g_signal_connect(engine, "destroy", G_CALLBACK(+[](IBusEngine* gone, gpointer owner) {
                             auto& list = static_cast<Impl*>(owner)->engines;
                             const auto it = std::find_if(list.begin(), list.end(), [gone](const auto& held) {
                                 return held.get() == gone;
                             });
                             if (it != list.end()) {
                                 list.erase(it);
                             }
                         }),
                         self);
        return engine;
    }

    // Asks for the wanted engine when the daemon's global one is another,
    // and still is a moment later (or a few seconds after it first changed,
    // when it keeps changing): the shell goes through engines of its own
    // while it starts and while it switches sources. A few times for each
    // engine wanted, since a desktop that always takes it back would
    // otherwise be fought for ever.
    void globalEngineIs(const std::string& current, bool settled)
    {
        static constexpr int kMostAsksInARow = 5;
        {
            std::lock_guard lock(mutex);
            globalHeard = current;
        }
        changed.notify_all();
        // Unanswered, the daemon would start another copy of the program for it.
        if (!wantedEngine || !bus || !isRegistered()) {
            return;
        }
        const std::optional<std::string> wanted = lastFieldSecret ? std::nullopt : wantedEngine(current);
        if (wanted && *wanted != engineAskedFor) {
            engineAskedFor = *wanted;
            asksInARow = 0;
        }
        if (!wanted || *wanted == current) {
            seen(current, true, std::nullopt);
            return;
        }
        if (!settled) {
            seen(current, false, std::nullopt);
            const auto look = globalEngineWait.changed(std::chrono::steady_clock::now());
            if (look) {
                post(
                    [this, ticket = look->ticket] {
                        if (globalEngineWait.lookDue(ticket)) {
                            checkGlobalEngine(true);
                        }
                    },
                    static_cast<guint>(look->in.count()));
            }
            return;
        }
        if (asksInARow == kMostAsksInARow) {
            ++asksInARow;
            Log::print(fmt::format("⌨️ IBus keyboard: the input method daemon keeps the engine '{}' "
                                   "although the input source is {}: asked {} times, it is asked no more "
                                   "(the keys stay away from this engine until the input source changes)",
                                   current, *wanted, kMostAsksInARow));
        }
        if (asksInARow > kMostAsksInARow) {
            seen(current, true, std::nullopt);
            return;
        }
        ++asksInARow;
        Log::print(fmt::format("⌨️ IBus keyboard: the input method daemon's engine is '{}' although the "
                               "input source is {}: it is asked for {} again",
                               current, *wanted, *wanted));
        seen(current, true, *wanted);
        setGlobalEngine(*wanted);
    }

    void seen(const std::string& engine, bool settled, std::optional<std::string> askedFor)
    {
        std::lock_guard lock(mutex);
        globalSeen = GlobalEngine{engine, settled, std::move(askedFor)};
    }

    void checkGlobalEngine(bool settled)
    {
        if (!wantedEngine || !bus || !ibus_bus_is_connected(bus.get())) {
            return;
        }
        struct Check {
            Impl* impl;
            bool settled;
        };
        ibus_bus_get_global_engine_async(
            bus.get(), -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                const std::unique_ptr<Check> check(static_cast<Check*>(data));
                GOwned<GError> error;
                IBusEngineDesc* desc =
                    ibus_bus_get_global_engine_async_finish(IBUS_BUS(source), result, outPtr(error));
                std::string name;
                if (desc != nullptr) {
                    // Sunk and let go of: right whether the reply is floating or ours.
                    g_object_ref_sink(desc);
                    name = ibus_engine_desc_get_name(desc);
                    g_object_unref(desc);
                }
                check->impl->globalEngineIs(name, check->settled);
            },
            new Check{this, settled});
    }

    void setGlobalEngine(const std::string& name)
    {
        ibus_bus_set_global_engine_async(
            bus.get(), name.c_str(), -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer) {
                GOwned<GError> error;
                if (!ibus_bus_set_global_engine_async_finish(IBUS_BUS(source), result, outPtr(error))) {
                    Log::print(
                        fmt::format("⌨️ IBus keyboard: the input method daemon did not take up the "
                                    "engine: {}",
                                    error ? error->message : "no reason given"));
                }
            },
            nullptr);
    }

    void connected()
    {
        dropEngines();
        asksInARow = 0;
        factory = GObjectRef<IBusFactory>::adopt(ibus_factory_new(ibus_bus_get_connection(bus.get())));
        g_signal_connect(factory.get(), "create-engine", G_CALLBACK(createEngine), this);
        ibus_bus_request_name_async(
            bus.get(), componentName.c_str(), 0, -1, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                GOwned<GError> error;
                const guint reply =
                    ibus_bus_request_name_async_finish(IBUS_BUS(source), result, outPtr(error));
                auto* impl = static_cast<Impl*>(data);
                if (error) {
                    Log::print(
                        fmt::format("⌨️ IBus keyboard: the input method daemon did not give the engine "
                                    "its name {}: {}",
                                    impl->componentName, error->message));
                    return;
                }
                const bool owner = reply == IBUS_BUS_REQUEST_NAME_REPLY_PRIMARY_OWNER ||
                                   reply == IBUS_BUS_REQUEST_NAME_REPLY_ALREADY_OWNER;
                Log::print(
                    owner
                        ? fmt::format("⌨️ IBus keyboard: the engine answers for {}", impl->componentName)
                        : fmt::format("⌨️ IBus keyboard: another process answers for {}; this one "
                                      "hears no key",
                                      impl->componentName));
                impl->setRegistered(owner);
                if (owner) {
                    impl->checkGlobalEngine(false);
                }
            },
            this);
    }

    void dropEngines()
    {
        focused = nullptr;
        fieldFocused.store(false);
        secretFocused.store(false);
        lastFieldSecret = false;
        while (!engines.empty()) {
            // Its destroy handler takes it out of the list.
            ibus_object_destroy(IBUS_OBJECT(engines.back().get()));
        }
        if (factory) {
            ibus_object_destroy(IBUS_OBJECT(factory.get()));
            factory.reset();
        }
        setRegistered(false);
    }

    static void main(std::shared_ptr<Impl> self)
    {
        ThreadName::setCurrent("com.quillmarker.app.ibus");
        g_main_context_push_thread_default(self->context.get());
        ibus_init();
        // Connects now when the daemon runs, else as soon as its address appears.
        self->bus = GObjectRef<IBusBus>::adopt(ibus_bus_new());
        g_signal_connect(self->bus.get(), "connected",
                         G_CALLBACK(+[](IBusBus*, gpointer data) { static_cast<Impl*>(data)->connected(); }),
                         self.get());
        g_signal_connect(self->bus.get(), "disconnected", G_CALLBACK(+[](IBusBus*, gpointer data) {
                             static_cast<Impl*>(data)->dropEngines();
                         }),
                         self.get());
        ibus_bus_set_watch_ibus_signal(self->bus.get(), TRUE);
        g_signal_connect(self->bus.get(), "global-engine-changed",
                         G_CALLBACK(+[](IBusBus*, const gchar* name, gpointer data) {
                             static_cast<Impl*>(data)->globalEngineIs(name != nullptr ? name : "", false);
                         }),
                         self.get());
        if (ibus_bus_is_connected(self->bus.get())) {
            self->connected();
        }
        {
            std::lock_guard lock(self->mutex);
            self->threadId = std::this_thread::get_id();
            self->started = true;
        }
        self->changed.notify_all();
        g_main_loop_run(self->loop.get());
        self->dropEngines();
        g_signal_handlers_disconnect_by_data(self->bus.get(), self.get());
        self->bus.reset();
        // What the connection still delivers for the objects now gone.
        while (g_main_context_iteration(self->context.get(), FALSE)) {
        }
        g_main_context_pop_thread_default(self->context.get());
    }

    IBusEngineSession* session() const
    {
        assert(std::this_thread::get_id() == threadId);
        return focused;
    }
};

IBusKeyboardEngine::IBusKeyboardEngine(KeyHandler handler, std::string component,
                                       std::function<void()> keyAnswered)
    : impl_(std::make_shared<Impl>(std::move(handler), std::move(component), std::move(keyAnswered)))
{
    impl_->thread = std::thread(&Impl::main, impl_);
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait(lock, [this] { return impl_->started; });
}

IBusKeyboardEngine::~IBusKeyboardEngine()
{
    stop();
}

void IBusKeyboardEngine::stop()
{
    if (!impl_->thread.joinable()) {
        return;
    }
    impl_->post([impl = impl_.get()] { g_main_loop_quit(impl->loop.get()); });
    if (isEngineThread()) {
        impl_->thread.detach();
    } else {
        impl_->thread.join();
    }
}

bool IBusKeyboardEngine::waitUntilRegistered(std::chrono::milliseconds wait) const
{
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, wait, [this] { return impl_->registered; });
}

void IBusKeyboardEngine::useAsGlobalEngine(std::string engineName)
{
    impl_->post([impl = impl_.get(), name = std::move(engineName)] {
        if (impl->bus) {
            impl->setGlobalEngine(name);
        }
    });
}

void IBusKeyboardEngine::keepGlobalEngine(
    std::function<std::optional<std::string>(const std::string& global)> wanted)
{
    impl_->post([impl = impl_.get(), wanted = std::move(wanted)]() mutable {
        impl->wantedEngine = std::move(wanted);
        impl->checkGlobalEngine(false);
    });
}

std::optional<IBusKeyboardEngine::GlobalEngine> IBusKeyboardEngine::globalEngine() const
{
    std::lock_guard lock(impl_->mutex);
    return impl_->globalSeen;
}

bool IBusKeyboardEngine::awaitGlobalEngine(const std::string& name, std::chrono::milliseconds wait) const
{
    std::unique_lock lock(impl_->mutex);
    return impl_->changed.wait_for(lock, wait, [&] { return impl_->globalHeard == name; });
}

void IBusKeyboardEngine::post(std::function<void()> task)
{
    impl_->post(std::move(task));
}

void IBusKeyboardEngine::postAfter(std::chrono::milliseconds delay, std::function<void()> task)
{
    impl_->post(std::move(task),
                static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 1)));
}

void IBusKeyboardEngine::setFieldObserver(FieldObserver observer)
{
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
    if (rows == impl_->menu) {
        // The focused engine gave these as it took the focus: the desktop
        // rebuilds its indicator's menu at each, while the person's first
        // keys in the field wait behind it.
        return;
    }
    impl_->menu = std::move(rows);
    const auto focused = std::find_if(impl_->engines.begin(), impl_->engines.end(), [this](const auto& held) {
        return held.get() == impl_->focusedEngine;
    });
    if (focused != impl_->engines.end()) {
        impl_->registerMenu(focused->get());
    }
}

IBusKeyboardEngine::MenuTraffic IBusKeyboardEngine::menuTraffic() const
{
    return {.given = impl_->menusGiven.load(), .chosen = impl_->menuChoices.load()};
}

bool IBusKeyboardEngine::isEngineThread() const
{
    return std::this_thread::get_id() == impl_->threadId;
}

bool IBusKeyboardEngine::isSecretFieldFocused() const
{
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
    const auto call = [connection](const char* method, GVariant* parameters) {
        g_dbus_connection_call(connection, IBUS_SERVICE_PANEL, IBUS_PATH_PANEL, IBUS_INTERFACE_PANEL, method,
                               parameters, nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr,
                               nullptr);
    };
    call("HideLookupTable", nullptr);
    call("SetCursorLocation",
         g_variant_new("(iiii)", elsewhere.x, elsewhere.y, elsewhere.width, elsewhere.height));
    const std::string line = text::toUtf8(popup.line);
    // The text is floating: the serialization keeps nothing of it.
    auto* text = static_cast<IBusText*>(g_object_ref_sink(ibus_text_new_from_string(line.c_str())));
    call("UpdateAuxiliaryText",
         g_variant_new("(vb)", ibus_serializable_serialize(IBUS_SERIALIZABLE(text)), TRUE));
    g_object_unref(text);
    impl_->lineShownAway = true;
}

}  // namespace qm
