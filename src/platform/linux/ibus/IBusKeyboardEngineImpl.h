/*
 * Holds the state the engine object and its GLib thread share, and the body of that thread. main()
 * builds the bus on the thread's own context; each connection to the daemon runs connected(),
 * which makes a fresh factory whose create-engine callback makes one engine object per daemon
 * request, while a disconnection and the end of the loop tear them down through dropEngines(). The
 * engine objects report focus, field, key and menu events back through the IBusEngineObjectOwner
 * callbacks, which move the focused session, call the observers and update the atomics other
 * threads read. Other threads reach the thread only through GSources that post() attaches, and
 * mutex with changed guards and announces started, registered and what was heard of the global
 * engine.
 */
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <ibus.h>

#include "base/Log.h"
#include "platform/linux/GLibOwned.h"
#include "platform/linux/ibus/IBusEngineObject.h"
#include "platform/linux/ibus/IBusGlobalEngineWait.h"
#include "platform/linux/ibus/IBusKeyboardEngine.h"
#include "platform/runtime/ThreadName.h"

namespace qm {

// What the thread and the object share: the thread keeps it while it runs.
struct IBusKeyboardEngine::Impl final : IBusEngineObjectOwner {
    using Task = std::function<void()>;

    // Only stores the arguments; nothing reaches the daemon until main() runs on the thread.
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
    // Bound to the private context, so g_main_loop_run() in main() dispatches only the sources
    // attached to this thread's context.
    const GOwned<GMainLoop> loop{g_main_loop_new(context.get(), FALSE)};
    std::thread thread;
    // Written by main() under mutex together with started; session() asserts against it.
    std::thread::id threadId;

    // Engine thread only.
    GObjectRef<IBusBus> bus;
    GObjectRef<IBusFactory> factory;
    // A reference of ours to each engine the factory made, for destroying
    // what the daemon leaves when the engine stops.
    std::vector<GObjectRef<IBusEngine>> engines;
    // Not owned: points into an engine object, and is cleared only when that same session leaves
    // or goes, or by dropEngines().
    IBusEngineSession* focused = nullptr;
    // Whether the panel was told a line directly, away from any caret.
    bool lineShownAway = false;
    // Pre-incremented in createEngine(), so the first path ends in /1; connected() does not reset
    // it, so paths stay distinct across reconnections.
    unsigned nextEngine = 0;
    FieldObserver fieldObserver;
    std::function<void()> fieldEnteredObserver;
    std::function<void()> caretMovedObserver;
    std::vector<IBusMenuProperty> menu;
    std::function<void(const std::string&)> menuChosen;
    // Atomic because menuTraffic() reads both counters from any thread.
    std::atomic<std::size_t> menusGiven{0};
    std::atomic<std::size_t> menuChoices{0};
    // Set by engineFocused(), which also hands that engine the menu.
    IBusEngine* focusedEngine = nullptr;
    // What keepGlobalEngine() holds the daemon to, the engine last asked for
    // again and how many times in a row.
    std::function<std::optional<std::string>(const std::string&)> wantedEngine;
    // A new wanted name here restarts asksInARow at 0, so the limit counts asks per engine wanted;
    // connected() also restarts it.
    std::string engineAskedFor;
    int asksInARow = 0;
    // A look at the daemon's engine comes 2 s after a change, and at most 6 s after the first of a
    // run of changes.
    IBusGlobalEngineWait globalEngineWait{std::chrono::seconds(2), std::chrono::seconds(6)};
    // Whether the field the engine had last is secret, kept after it left.
    bool lastFieldSecret = false;

    // Guards started, registered, globalSeen and globalHeard; changed is notified after each
    // change so waitUntilRegistered() and awaitGlobalEngine() wake.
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

    // With no delay an idle source runs the task after what is already queued; with one, a timeout
    // source runs it once the delay has passed.
    void post(Task task, guint delayMilliseconds = 0)
    {
        // The task lives on the heap until the source's destroy notify deletes it, whether it ran
        // or the source was dropped unrun.
        auto* heap = new Task(std::move(task));
        const GOwned<GSource> source(delayMilliseconds > 0 ? g_timeout_source_new(delayMilliseconds)
                                                           : g_idle_source_new());
        g_source_set_callback(
            source.get(),
            [](gpointer data) -> gboolean {
                (*static_cast<Task*>(data))();
                // Each task runs once; the source is then removed and its task freed.
                return G_SOURCE_REMOVE;
            },
            heap, [](gpointer data) { delete static_cast<Task*>(data); });
        // The context takes its own reference, so GOwned may drop ours at the end of the call.
        g_source_attach(source.get(), context.get());
    }

    void setRegistered(bool value)
    {
        {
            std::lock_guard lock(mutex);
            registered = value;
        }
        // Notified outside the lock so a woken waiter does not block on mutex at once.
        changed.notify_all();
    }

    bool isRegistered() const
    {
        std::lock_guard lock(mutex);
        return registered;
    }

    // Leaving is told only when focus moves to a different session; the same session focused
    // again, as by a key, tells nothing.
    void sessionFocused(IBusEngineSession& session) override
    {
        if (focused != nullptr && focused != &session && fieldObserver) {
            fieldObserver(true, std::nullopt);
        }
        focused = &session;
        fieldFocused.store(true);
        secretFocused.store(isSecret(session.contentPurpose()));
        // Unlike secretFocused, this survives the field leaving, so globalEngineIs() still skips
        // its asks after a password field loses the focus.
        lastFieldSecret = isSecret(session.contentPurpose());
    }
    void sessionEntered(IBusEngineSession& session) override
    {
        // The state is updated first, so the entered observer already sees the new session as
        // focused.
        sessionFocused(session);
        if (fieldEnteredObserver) {
            fieldEnteredObserver();
        }
    }
    void sessionUnfocused(IBusEngineSession& session) override
    {
        // A late unfocus from a session that is no longer focused is ignored, so it cannot clear
        // the newer field.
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
    // A session that goes while focused is handled as the focus leaving it.
    void sessionGone(IBusEngineSession& session) override { sessionUnfocused(session); }
    void keyAnswered(IBusEngineSession&) override
    {
        if (keyAnsweredObserver) {
            keyAnsweredObserver();
        }
    }

    void engineFocused(IBusEngine* engine) override
    {
        // Each engine gets the menu as it takes the focus, since the indicator shows the
        // properties of the focused engine.
        focusedEngine = engine;
        registerMenu(engine);
    }
    void propertyActivated(const std::string& key) override
    {
        // Counted before the chosen callback so the count keeps the daemon's order even if the
        // callback is unset.
        ++menuChoices;
        if (menuChosen) {
            menuChosen(key);
        }
    }

    // Built recursively: a row with a non-empty submenu becomes a menu holding its own list. A
    // separator stays a separator even if it has a submenu; an empty submenu gives a normal row.
    // Rows carry no icon or tooltip, are visible and unchecked.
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
        // With no menu set, the engine is given nothing and menusGiven stays unchanged.
        if (engine == nullptr || menu.empty()) {
            return;
        }
        // The list and its rows are floating: the engine's call takes them.
        ibus_engine_register_properties(engine, propList(menu));
        ++menusGiven;
    }

    // The factory's create-engine handler, with data the Impl. The third engine made since start
    // gets the path /com/quillmarker/app/IBus/Engine/3.
    static IBusEngine* createEngine(IBusFactory* factory, const gchar* name, gpointer data)
    {
        auto* self = static_cast<Impl*>(data);
        const std::string path = "/com/quillmarker/app/IBus/Engine/" + std::to_string(++self->nextEngine);
        IBusEngine* engine = IBusEngineObject::create(
            name, path, ibus_service_get_connection(IBUS_SERVICE(factory)), self->handler, *self);
        // The factory hands its reference to the daemon's proxy.
        self->engines.push_back(GObjectRef<IBusEngine>::share(engine));
        // This handler is the only place an engine leaves engines; dropEngines() relies on it to
        // end its loop.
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

    // The global-engine watch (IBusKeyboardEngineGlobalEngine.cpp).
    void globalEngineIs(const std::string& current, bool settled);
    void seen(const std::string& engine, bool settled, std::optional<std::string> askedFor);
    void checkGlobalEngine(bool settled);
    void setGlobalEngine(const std::string& name);

    void connected()
    {
        // Clears what a previous connection left, which also sets registered back to false until
        // the name reply comes.
        dropEngines();
        asksInARow = 0;
        factory = GObjectRef<IBusFactory>::adopt(ibus_factory_new(ibus_bus_get_connection(bus.get())));
        g_signal_connect(factory.get(), "create-engine", G_CALLBACK(createEngine), this);
        // The name request is asynchronous; the engine counts as registered only once the reply
        // names it owner.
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
                // Any other reply means another process owns the name and receives the daemon's
                // engine requests, so registered stays false.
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
                    // Only an owner looks at the global engine now; globalEngineIs() ignores
                    // everything while unregistered.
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
        // Ends only because each engine's destroy handler erases it from the list.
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

    // Takes the shared_ptr by value, so Impl outlives the IBusKeyboardEngine while the thread
    // still runs and uses it.
    static void main(std::shared_ptr<Impl> self)
    {
        ThreadName::setCurrent("com.quillmarker.app.ibus");
        // Pushed before ibus_init() and ibus_bus_new(), so the bus's signals and async replies are
        // dispatched on this thread's context.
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
        // Without this the daemon's global-engine-changed signal is not delivered to this bus.
        ibus_bus_set_watch_ibus_signal(self->bus.get(), TRUE);
        g_signal_connect(self->bus.get(), "global-engine-changed",
                         G_CALLBACK(+[](IBusBus*, const gchar* name, gpointer data) {
                             static_cast<Impl*>(data)->globalEngineIs(name != nullptr ? name : "", false);
                         }),
                         self.get());
        // The connected signal covers later connections; a bus already connected by ibus_bus_new()
        // is set up here.
        if (ibus_bus_is_connected(self->bus.get())) {
            self->connected();
        }
        {
            std::lock_guard lock(self->mutex);
            self->threadId = std::this_thread::get_id();
            // Published only after the bus is set up, so whoever waits on started finds the
            // handlers in place.
            self->started = true;
        }
        self->changed.notify_all();
        g_main_loop_run(self->loop.get());
        self->dropEngines();
        // The handlers hold a raw pointer to Impl, so they are disconnected before the bus is
        // released.
        g_signal_handlers_disconnect_by_data(self->bus.get(), self.get());
        self->bus.reset();
        // What the connection still delivers for the objects now gone.
        while (g_main_context_iteration(self->context.get(), FALSE)) {
        }
        g_main_context_pop_thread_default(self->context.get());
    }

    IBusEngineSession* session() const
    {
        // Engine thread only; null whenever no field has the focus.
        assert(std::this_thread::get_id() == threadId);
        return focused;
    }
};

}  // namespace qm
