/*
 * Holds a GNOME input-sources setting in a key file inside the test's folder, read and written
 * through GSettings with a key-file backend under GnomeInputSources' schema. restart frees the
 * GnomeInputSources and the backend and makes both anew on the same file, so only what reached the
 * file survives. set, setPerWindow, get and current each open a short-lived GSettings on the
 * current backend. The GnomeInputSources gets that backend, the engines listed in the shipped
 * component, a saved file under data/ and the await callback.
 */
#include "platform/linux/ibus/InputSourcesDesktop.h"

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

namespace qm::test {

namespace {

GVariant* variantOf(const InputSourcesDesktop::Sources& sources)
{
    GVariantBuilder builder;
    // g_settings_set_value consumes the floating variant this returns.
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ss)"));
    for (const GnomeInputSources::Source& source : sources) {
        g_variant_builder_add(&builder, "(ss)", source.type.c_str(), source.id.c_str());
    }
    return g_variant_builder_end(&builder);
}

}  // namespace

InputSourcesDesktop::InputSourcesDesktop(const std::filesystem::path& folder)
    : keyFile_(folder / "dconf.ini"), savedFile_(folder / "data" / "input-sources.ini")
{
    restart();
}

InputSourcesDesktop::~InputSourcesDesktop()
{
    // The sources were handed backend_, so they go first.
    sources_.reset();
    g_object_unref(backend_);
}

void InputSourcesDesktop::restart()
{
    sources_.reset();
    // Null only on the first call, from the constructor.
    if (backend_ != nullptr) {
        g_object_unref(backend_);
    }
    // Root path "/" and no root group.
    backend_ = g_keyfile_settings_backend_new(keyFile_.c_str(), "/", nullptr);
    // await_ is empty unless restartAwaiting set it, and a later restart() keeps it.
    sources_ = std::make_unique<GnomeInputSources>(GnomeInputSources::Configuration{
        .savedFile = savedFile_,
        .engines = GnomeInputSources::enginesOf(QM_IBUS_COMPONENT),
        .backend = backend_,
        .awaitEngine = await_,
    });
}

void InputSourcesDesktop::restartAwaiting(std::function<void(const std::string& engine)> await)
{
    // Stored before restart so that the new sources are given it.
    await_ = std::move(await);
    restart();
}

void InputSourcesDesktop::set(const Sources& sources, const Sources& mru, std::uint32_t current)
{
    GSettings* settings = g_settings_new_with_backend(GnomeInputSources::schema, backend_);
    g_settings_set_value(settings, "sources", variantOf(sources));
    g_settings_set_value(settings, "mru-sources", variantOf(mru));
    g_settings_set_uint(settings, "current", current);
    // Flushes the writes to the backend before the settings object is freed, so a restart finds
    // them in the file.
    g_settings_sync();
    g_object_unref(settings);
}

void InputSourcesDesktop::setPerWindow(bool perWindow)
{
    GSettings* settings = g_settings_new_with_backend(GnomeInputSources::schema, backend_);
    g_settings_set_boolean(settings, "per-window", perWindow ? TRUE : FALSE);
    g_settings_sync();
    g_object_unref(settings);
}

InputSourcesDesktop::Sources InputSourcesDesktop::get(const char* key) const
{
    GSettings* settings = g_settings_new_with_backend(GnomeInputSources::schema, backend_);
    GVariant* value = g_settings_get_value(settings, key);
    Sources result;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const gchar* type = nullptr;
    const gchar* id = nullptr;
    // The &s strings are borrowed from value and copied into each Source before value is released.
    while (g_variant_iter_next(&iter, "(&s&s)", &type, &id)) {
        result.push_back({type, id});
    }
    g_variant_unref(value);
    g_object_unref(settings);
    return result;
}

std::uint32_t InputSourcesDesktop::current() const
{
    GSettings* settings = g_settings_new_with_backend(GnomeInputSources::schema, backend_);
    const std::uint32_t value = g_settings_get_uint(settings, "current");
    g_object_unref(settings);
    return value;
}

}  // namespace qm::test
