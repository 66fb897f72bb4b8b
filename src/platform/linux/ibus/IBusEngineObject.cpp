#include "platform/linux/ibus/IBusEngineObject.h"

#include <ibus.h>

#include "platform/linux/GLibOwned.h"

namespace qm {

namespace {

struct EngineInstance {
    IBusEngine parent;
    IBusEngineSession* session;
    IBusEngineObjectOwner* owner;
};

struct EngineClass {
    IBusEngineClass parent;
};

IBusEngineClass* parentClass = nullptr;

EngineInstance* instance(IBusEngine* engine)
{
    return reinterpret_cast<EngineInstance*>(engine);
}

gboolean processKeyEvent(IBusEngine* engine, guint keyval, guint keycode, guint state)
{
    EngineInstance* self = instance(engine);
    self->owner->sessionFocused(*self->session);
    return self->session->processKey(keyval, keycode, state) ? TRUE : FALSE;
}

// Tells the client to keep the engine's copy of its text up to date.
void requireSurroundingText(IBusEngine* engine)
{
    ibus_engine_get_surrounding_text(engine, nullptr, nullptr, nullptr);
}

void focusIn(IBusEngine* engine)
{
    EngineInstance* self = instance(engine);
    self->session->forgetTyping();
    self->owner->sessionEntered(*self->session);
    parentClass->focus_in(engine);
    requireSurroundingText(engine);
    self->owner->engineFocused(engine);
}

void propertyActivate(IBusEngine* engine, const gchar* name, guint state)
{
    parentClass->property_activate(engine, name, state);
    if (name != nullptr) {
        instance(engine)->owner->propertyActivated(name);
    }
}

void focusOut(IBusEngine* engine)
{
    EngineInstance* self = instance(engine);
    self->session->focusOut();
    self->owner->sessionUnfocused(*self->session);
    parentClass->focus_out(engine);
}

void reset(IBusEngine* engine)
{
    EngineInstance* self = instance(engine);
    if (self->session->reset()) {
        self->owner->sessionCaretMoved(*self->session);
    }
    parentClass->reset(engine);
}

void enable(IBusEngine* engine)
{
    parentClass->enable(engine);
    requireSurroundingText(engine);
}

void disable(IBusEngine* engine)
{
    EngineInstance* self = instance(engine);
    self->session->focusOut();
    self->owner->sessionUnfocused(*self->session);
    parentClass->disable(engine);
}

void setCursorLocation(IBusEngine* engine, gint x, gint y, gint width, gint height)
{
    EngineInstance* self = instance(engine);
    parentClass->set_cursor_location(engine, x, y, width, height);
    if (self->session->setCaretRectangle({x, y, width, height})) {
        self->owner->sessionFieldChanged(*self->session);
    }
}

// The client's text and caret, as the engine's session takes them.
void surroundingTextTold(IBusEngine* engine, const char* utf8, guint cursor, guint anchor)
{
    EngineInstance* self = instance(engine);
    if (self->session->setSurroundingText(utf8 != nullptr ? utf8 : "", cursor, anchor)) {
        self->owner->sessionFieldChanged(*self->session);
        if (self->session->caretMovedAlone()) {
            self->owner->sessionCaretMoved(*self->session);
        }
    }
}

void setSurroundingText(IBusEngine* engine, IBusText* text, guint cursor, guint anchor)
{
    EngineInstance* self = instance(engine);
    if (isSecret(self->session->contentPurpose())) {
        // A password's text is kept nowhere, not even in IBus's own copy.
        parentClass->set_surrounding_text(engine, ibus_text_new_from_static_string(""), 0, 0);
        self->session->setSurroundingText({}, 0, 0);
        return;
    }
    // The edits sent in answer to this report (an edit that waited for it)
    // replace IBus's own copy of the text, which then lets go of `text` while
    // the daemon's call still looks at it once this returns: it is kept a
    // moment longer.
    if (text != nullptr) {
        // The source holds the reference and lets go of it once it has run.
        const GOwned<GSource> later(g_idle_source_new());
        g_source_set_callback(
            later.get(), [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, g_object_ref(text),
            g_object_unref);
        g_source_attach(later.get(), g_main_context_get_thread_default());
    }
    parentClass->set_surrounding_text(engine, text, cursor, anchor);
    surroundingTextTold(engine, text != nullptr ? ibus_text_get_text(text) : nullptr, cursor, anchor);
}

void setContentType(IBusEngine* engine, guint purpose, guint hints)
{
    EngineInstance* self = instance(engine);
    self->session->setContentPurpose(static_cast<IBusContentPurpose>(purpose));
    self->owner->sessionPurposeChanged(*self->session);
    parentClass->set_content_type(engine, purpose, hints);
}

// The daemon's property calls wait in the engine thread's queue, and one
// may run after the object was destroyed (the engine stopping, or the daemon
// gone): IBus refuses it then without saying why, which GLib reports as a
// critical. It is refused here with the reason.
bool gone(IBusService* service, GDBusConnection* connection, const gchar* objectPath, GError** error)
{
    if (instance(IBUS_ENGINE(service))->session != nullptr &&
        ibus_service_get_connection(service) == connection) {
        return false;
    }
    g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT, "the engine at %s is gone", objectPath);
    return true;
}

// The text the daemon's SetSurroundingText carries, as a string in the
// message's own memory: the call's IBusText (its name, attachments, the
// text and its attributes), as IBus sends every text. Nothing for a call of
// another form.
GOwned<GVariant> surroundingTextOf(GVariant* parameters)
{
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(vuu)"))) {
        return nullptr;
    }
    const GOwned<GVariant> boxed(g_variant_get_child_value(parameters, 0));
    const GOwned<GVariant> serialized(g_variant_get_variant(boxed.get()));
    if (!g_variant_is_of_type(serialized.get(), G_VARIANT_TYPE("(sa{sv}sv)"))) {
        return nullptr;
    }
    return GOwned<GVariant>(g_variant_get_child_value(serialized.get(), 2));
}

guint childUint(GVariant* tuple, gsize index)
{
    const GOwned<GVariant> value(g_variant_get_child_value(tuple, index));
    return g_variant_get_uint32(value.get());
}

// The calls that come with every key the person types. IBus would build an
// IBusText and its attribute list of each text the client tells, and hand
// both calls to the engine through a GObject signal: the engine's thread
// paid more for that than for what it does with them. They are taken here
// from the message as it is; IBus's copy of the text, which nothing here
// reads, stays empty. Every other call goes IBus's way; once a key's answer
// is on its way to the daemon, the owner hears of it.
void serviceMethodCall(IBusService* service, GDBusConnection* connection, const gchar* sender,
                       const gchar* objectPath, const gchar* interfaceName, const gchar* methodName,
                       GVariant* parameters, GDBusMethodInvocation* invocation)
{
    EngineInstance* self = instance(IBUS_ENGINE(service));
    const bool engineCall = self->session != nullptr && ibus_service_get_connection(service) == connection &&
                            g_strcmp0(interfaceName, IBUS_INTERFACE_ENGINE) == 0;
    if (engineCall && g_strcmp0(methodName, "SetSurroundingText") == 0) {
        if (const GOwned<GVariant> text = surroundingTextOf(parameters)) {
            if (isSecret(self->session->contentPurpose())) {
                self->session->setSurroundingText({}, 0, 0);
            } else {
                surroundingTextTold(IBUS_ENGINE(service), g_variant_get_string(text.get(), nullptr),
                                    childUint(parameters, 1), childUint(parameters, 2));
            }
            g_dbus_method_invocation_return_value(invocation, nullptr);
            return;
        }
    }
    if (engineCall && g_strcmp0(methodName, "SetCursorLocation") == 0 &&
        g_variant_is_of_type(parameters, G_VARIANT_TYPE("(iiii)"))) {
        gint x = 0;
        gint y = 0;
        gint width = 0;
        gint height = 0;
        g_variant_get(parameters, "(iiii)", &x, &y, &width, &height);
        IBUS_ENGINE(service)->cursor_area = {x, y, width, height};
        setCursorLocation(IBUS_ENGINE(service), x, y, width, height);
        g_dbus_method_invocation_return_value(invocation, nullptr);
        return;
    }
    IBUS_SERVICE_CLASS(parentClass)
        ->service_method_call(service, connection, sender, objectPath, interfaceName, methodName, parameters,
                              invocation);
    // Only a key's call is followed up: another (the daemon's Destroy) may
    // have taken the session, or the object, with it.
    if (engineCall && g_strcmp0(methodName, "ProcessKeyEvent") == 0 && self->session != nullptr) {
        self->owner->keyAnswered(*self->session);
    }
}

GVariant* serviceGetProperty(IBusService* service, GDBusConnection* connection, const gchar* sender,
                             const gchar* objectPath, const gchar* interfaceName, const gchar* propertyName,
                             GError** error)
{
    if (gone(service, connection, objectPath, error)) {
        return nullptr;
    }
    return IBUS_SERVICE_CLASS(parentClass)
        ->service_get_property(service, connection, sender, objectPath, interfaceName, propertyName, error);
}

gboolean serviceSetProperty(IBusService* service, GDBusConnection* connection, const gchar* sender,
                            const gchar* objectPath, const gchar* interfaceName, const gchar* propertyName,
                            GVariant* value, GError** error)
{
    if (gone(service, connection, objectPath, error)) {
        return FALSE;
    }
    return IBUS_SERVICE_CLASS(parentClass)
        ->service_set_property(service, connection, sender, objectPath, interfaceName, propertyName, value,
                               error);
}

void destroy(IBusObject* object)
{
    EngineInstance* self = instance(IBUS_ENGINE(object));
    if (self->session != nullptr) {
        self->owner->sessionGone(*self->session);
        delete self->session;
        self->session = nullptr;
    }
    IBUS_OBJECT_CLASS(parentClass)->destroy(object);
}

void classInit(gpointer klass, gpointer)
{
    parentClass = static_cast<IBusEngineClass*>(g_type_class_peek_parent(klass));
    auto* engineClass = static_cast<IBusEngineClass*>(klass);
    engineClass->process_key_event = processKeyEvent;
    engineClass->focus_in = focusIn;
    engineClass->focus_out = focusOut;
    engineClass->reset = reset;
    engineClass->enable = enable;
    engineClass->disable = disable;
    engineClass->set_cursor_location = setCursorLocation;
    engineClass->set_surrounding_text = setSurroundingText;
    engineClass->set_content_type = setContentType;
    engineClass->property_activate = propertyActivate;
    IBUS_OBJECT_CLASS(klass)->destroy = destroy;
    IBUS_SERVICE_CLASS(klass)->service_method_call = serviceMethodCall;
    IBUS_SERVICE_CLASS(klass)->service_get_property = serviceGetProperty;
    IBUS_SERVICE_CLASS(klass)->service_set_property = serviceSetProperty;
}

GType engineType()
{
    static const GType type =
        g_type_register_static_simple(IBUS_TYPE_ENGINE, "QmIBusEngine", sizeof(EngineClass), classInit,
                                      sizeof(EngineInstance), nullptr, static_cast<GTypeFlags>(0));
    return type;
}

}  // namespace

IBusEngine* IBusEngineObject::create(const std::string& engineName, const std::string& objectPath,
                                     GDBusConnection* connection,
                                     const IBusEngineSession::KeyHandler& handler,
                                     IBusEngineObjectOwner& owner)
{
    IBusEngine* engine =
        ibus_engine_new_with_type(engineType(), engineName.c_str(), objectPath.c_str(), connection);
    EngineInstance* self = instance(engine);
    self->session = new IBusEngineSession(engine, handler);
    self->owner = &owner;
    return engine;
}

}  // namespace qm
