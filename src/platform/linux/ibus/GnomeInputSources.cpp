#include "platform/linux/ibus/GnomeInputSources.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gio.h>
#include <gio/gsettingsbackend.h>
#include <ibus.h>

#include "base/FileUtil.h"
#include "base/Log.h"

namespace qm {

namespace {

using Source = GnomeInputSources::Source;

constexpr const char* kSources = "sources";
constexpr const char* kMruSources = "mru-sources";
constexpr const char* kCurrent = "current";
// The group `dconf load /org/gnome/desktop/input-sources/` reads its keys from.
constexpr const char* kGroup = "/";

std::vector<Source> sourcesOf(GVariant* value)
{
    std::vector<Source> sources;
    GVariantIter iter;
    g_variant_iter_init(&iter, value);
    const gchar* type = nullptr;
    const gchar* id = nullptr;
    while (g_variant_iter_next(&iter, "(&s&s)", &type, &id)) {
        sources.push_back({type, id});
    }
    return sources;
}

GVariant* variantOf(const std::vector<Source>& sources)
{
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ss)"));
    for (const Source& source : sources) {
        g_variant_builder_add(&builder, "(ss)", source.type.c_str(), source.id.c_str());
    }
    return g_variant_builder_end(&builder);
}

std::string textOf(GVariant* value)
{
    gchar* text = g_variant_print(value, TRUE);
    std::string result(text);
    g_free(text);
    return result;
}

// The layout the desktop falls back to when the list is empty: the system's
// keyboard (localed), else US English.
std::string systemLayout()
{
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, &error);
    g_clear_error(&error);
    std::string layout = "us";
    if (bus == nullptr) {
        return layout;
    }
    // GLib's shared connection ends the process when the bus goes away, unless told not to.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.locale1", "/org/freedesktop/locale1", "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", "org.freedesktop.locale1", "X11Layout"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, &error);
    g_clear_error(&error);
    if (reply != nullptr) {
        GVariant* value = nullptr;
        g_variant_get(reply, "(v)", &value);
        if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) {
            const std::string layouts = g_variant_get_string(value, nullptr);
            if (const std::string first = layouts.substr(0, layouts.find(',')); !first.empty()) {
                layout = first;
            }
        }
        g_variant_unref(value);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return layout;
}

}  // namespace

// The keys the setting is made of, as the desktop has them or as they were kept.
struct GnomeInputSources::State {
    std::vector<Source> sources;
    std::vector<Source> mruSources;
    guint32 current = 0;
};

namespace {

// The setting, or null when the schema is not installed.
GSettings* openSettings(GSettingsBackend* backend)
{
    if (!GnomeInputSources::available()) {
        return nullptr;
    }
    if (backend == nullptr) {
        // The desktop's settings (dconf) write over GLib's shared session bus
        // connection, which ends the process when the bus goes away unless told not to.
        if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
            g_dbus_connection_set_exit_on_close(bus, FALSE);
            g_object_unref(bus);
        }
    }
    return backend != nullptr ? g_settings_new_with_backend(GnomeInputSources::schema, backend)
                              : g_settings_new(GnomeInputSources::schema);
}

}  // namespace

bool GnomeInputSources::available()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) {
        return false;
    }
    GSettingsSchema* found = g_settings_schema_source_lookup(source, schema, TRUE);
    if (found == nullptr) {
        return false;
    }
    g_settings_schema_unref(found);
    return true;
}

std::vector<GnomeInputSources::Engine> GnomeInputSources::enginesOf(const std::filesystem::path& componentXml)
{
    std::vector<Engine> engines;
    IBusComponent* component = ibus_component_new_from_file(componentXml.c_str());
    if (component == nullptr) {
        return engines;
    }
    GList* list = ibus_component_get_engines(component);
    for (GList* item = list; item != nullptr; item = item->next) {
        auto* desc = IBUS_ENGINE_DESC(item->data);
        const gchar* variant = ibus_engine_desc_get_layout_variant(desc);
        engines.push_back({ibus_engine_desc_get_name(desc), ibus_engine_desc_get_layout(desc),
                           variant != nullptr ? variant : ""});
    }
    g_list_free(list);
    g_object_unref(component);
    return engines;
}

std::optional<std::filesystem::path> GnomeInputSources::installedComponent(const std::string& componentName)
{
    std::vector<std::filesystem::path> folders;
    if (const char* path = std::getenv("IBUS_COMPONENT_PATH")) {
        gchar** parts = g_strsplit(path, ":", -1);
        for (gchar** part = parts; *part != nullptr; ++part) {
            if (**part != '\0') {
                folders.emplace_back(*part);
            }
        }
        g_strfreev(parts);
    }
    folders.emplace_back("/usr/share/ibus/component");
    for (const auto& folder : folders) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().extension() != ".xml") {
                continue;
            }
            IBusComponent* component = ibus_component_new_from_file(entry.path().c_str());
            if (component == nullptr) {
                continue;
            }
            const bool ours = componentName == ibus_component_get_name(component);
            g_object_unref(component);
            if (ours) {
                return entry.path();
            }
        }
    }
    return std::nullopt;
}

GnomeInputSources::GnomeInputSources(Configuration configuration) : configuration_(std::move(configuration))
{
    if (configuration_.backend != nullptr) {
        g_object_ref(configuration_.backend);
    }
}

GnomeInputSources::~GnomeInputSources()
{
    if (configuration_.backend != nullptr) {
        g_object_unref(configuration_.backend);
    }
}

std::vector<Source> GnomeInputSources::sources() const
{
    GSettings* settings = openSettings(configuration_.backend);
    if (settings == nullptr) {
        return {};
    }
    GVariant* value = g_settings_get_value(settings, kSources);
    std::vector<Source> result = sourcesOf(value);
    g_variant_unref(value);
    g_object_unref(settings);
    return result;
}

bool GnomeInputSources::isOn() const
{
    const std::vector<Source> now = sources();
    return std::any_of(now.begin(), now.end(), [this](const Source& source) {
        return source.type == "ibus" &&
               std::any_of(configuration_.engines.begin(), configuration_.engines.end(),
                           [&](const Engine& engine) { return engine.name == source.id; });
    });
}

std::vector<Source> GnomeInputSources::engined(const std::vector<Source>& sources) const
{
    std::vector<Source> result;
    for (const Source& source : sources) {
        if (source.type != "xkb") {
            result.push_back(source);
            continue;
        }
        const auto plus = source.id.find('+');
        const std::string layout = source.id.substr(0, plus);
        const std::string variant = plus == std::string::npos ? "" : source.id.substr(plus + 1);
        const auto engine =
            std::find_if(configuration_.engines.begin(), configuration_.engines.end(),
                         [&](const Engine& e) { return e.layout == layout && e.variant == variant; });
        result.push_back(engine == configuration_.engines.end() ? source : Source{"ibus", engine->name});
    }
    return result;
}

std::vector<Source> GnomeInputSources::unengined(const std::vector<Source>& sources) const
{
    std::vector<Source> result;
    for (const Source& source : sources) {
        const auto engine =
            std::find_if(configuration_.engines.begin(), configuration_.engines.end(),
                         [&](const Engine& e) { return source.type == "ibus" && e.name == source.id; });
        if (engine == configuration_.engines.end()) {
            result.push_back(source);
        } else {
            result.push_back(
                {"xkb", engine->variant.empty() ? engine->layout : engine->layout + "+" + engine->variant});
        }
    }
    return result;
}

GnomeInputSources::Change GnomeInputSources::changeOf(const std::vector<Source>& own) const
{
    Change change;
    const std::vector<Source> mine =
        own.empty() ? std::vector<Source>{{"xkb", systemLayout()}} : unengined(own);
    change.sources = engined(mine);
    for (std::size_t i = 0; i < mine.size(); ++i) {
        if (mine[i].type == "xkb" && change.sources[i] == mine[i]) {
            change.layoutsWithoutEngine.push_back(mine[i].id);
        } else if (mine[i].type == "xkb") {
            change.layoutsWithEngine.push_back(mine[i].id);
        } else if (mine[i].type == "ibus") {
            change.otherInputMethods.push_back(mine[i].id);
        }
    }
    return change;
}

GnomeInputSources::Change GnomeInputSources::change() const
{
    std::lock_guard lock(mutex_);
    if (const auto saved = readSaved()) {
        return changeOf(saved->sources);
    }
    return changeOf(sources());
}

std::optional<GnomeInputSources::State> GnomeInputSources::readSaved() const
{
    GKeyFile* file = g_key_file_new();
    std::optional<State> state;
    if (g_key_file_load_from_file(file, configuration_.savedFile.c_str(), G_KEY_FILE_NONE, nullptr)) {
        auto read = [file](const char* key, const GVariantType* type) -> GVariant* {
            gchar* text = g_key_file_get_value(file, kGroup, key, nullptr);
            GVariant* value =
                text != nullptr ? g_variant_parse(type, text, nullptr, nullptr, nullptr) : nullptr;
            g_free(text);
            return value;
        };
        if (GVariant* sources = read(kSources, G_VARIANT_TYPE("a(ss)"))) {
            state.emplace();
            state->sources = sourcesOf(sources);
            g_variant_unref(sources);
            if (GVariant* mru = read(kMruSources, G_VARIANT_TYPE("a(ss)"))) {
                state->mruSources = sourcesOf(mru);
                g_variant_unref(mru);
            }
            if (GVariant* current = read(kCurrent, G_VARIANT_TYPE_UINT32)) {
                state->current = g_variant_get_uint32(current);
                g_variant_unref(current);
            }
        }
    }
    g_key_file_free(file);
    return state;
}

bool GnomeInputSources::writeSaved(const State& state, std::string* whyNot) const
{
    GVariant* sources = g_variant_ref_sink(variantOf(state.sources));
    GVariant* mru = g_variant_ref_sink(variantOf(state.mruSources));
    GVariant* current = g_variant_ref_sink(g_variant_new_uint32(state.current));
    const std::string text = std::string("[") + kGroup + "]\n" + kSources + "=" + textOf(sources) + "\n" +
                             kMruSources + "=" + textOf(mru) + "\n" + kCurrent + "=" + textOf(current) + "\n";
    g_variant_unref(sources);
    g_variant_unref(mru);
    g_variant_unref(current);
    std::error_code error = file::createPrivateFolder(configuration_.savedFile.parent_path());
    if (!error) {
        error = file::writeAtomically(configuration_.savedFile, text, 0600);
    }
    if (error && whyNot != nullptr) {
        *whyNot = "your input sources could not be kept in " + configuration_.savedFile.string() + ": " +
                  error.message();
    }
    return !error;
}

bool GnomeInputSources::turnOn(std::string* whyNot)
{
    std::lock_guard lock(mutex_);
    GSettings* settings = openSettings(configuration_.backend);
    if (settings == nullptr) {
        if (whyNot != nullptr) {
            *whyNot = std::string("this desktop has no ") + schema + " setting";
        }
        return false;
    }
    GVariant* sourcesValue = g_settings_get_value(settings, kSources);
    GVariant* mruValue = g_settings_get_value(settings, kMruSources);
    State now{sourcesOf(sourcesValue), sourcesOf(mruValue), g_settings_get_uint(settings, kCurrent)};
    g_variant_unref(sourcesValue);
    g_variant_unref(mruValue);

    const Change change = changeOf(now.sources);
    bool done = change.sources != unengined(change.sources);
    if (!done && whyNot != nullptr) {
        *whyNot = "there is no engine for any of your keyboard layouts";
    }
    // Theirs are kept before the first change and then left alone while the
    // engines are in the list: turning on again, or after a crash, must not
    // take the engines for theirs. Engines found in the list with nothing kept
    // (set by hand) are kept as the layouts they stand for.
    const bool engineInList = now.sources != unengined(now.sources);
    if (done && (!engineInList || !readSaved())) {
        done = writeSaved({unengined(now.sources), unengined(now.mruSources), now.current}, whyNot);
    }
    if (done) {
        for (const std::string& layout : change.layoutsWithoutEngine) {
            Log::print("⌨️ GnomeInputSources: no engine for the layout " + layout +
                       ": what is typed with it is not captured");
        }
        for (const std::string& method : change.otherInputMethods) {
            Log::print("⌨️ GnomeInputSources: the input method " + method +
                       " cannot run beside capture: nothing is captured while it is the input source");
        }
        // The current source is the same layout: one source stands for each of theirs, in place.
        g_settings_set_value(settings, kMruSources, variantOf(engined(unengined(now.mruSources))));
        g_settings_set_value(settings, kSources, variantOf(change.sources));
        g_settings_sync();
    }
    g_object_unref(settings);
    return done;
}

bool GnomeInputSources::turnOff(std::string* whyNot)
{
    std::lock_guard lock(mutex_);
    GSettings* settings = openSettings(configuration_.backend);
    if (settings == nullptr) {
        if (whyNot != nullptr) {
            *whyNot = std::string("this desktop has no ") + schema + " setting";
        }
        return false;
    }
    GVariant* sourcesValue = g_settings_get_value(settings, kSources);
    GVariant* mruValue = g_settings_get_value(settings, kMruSources);
    const State now{sourcesOf(sourcesValue), sourcesOf(mruValue), g_settings_get_uint(settings, kCurrent)};
    g_variant_unref(sourcesValue);
    g_variant_unref(mruValue);

    // Exactly theirs when the list is still what capture made of it.
    State back{unengined(now.sources), unengined(now.mruSources), now.current};
    const auto saved = readSaved();
    if (saved && now.sources == changeOf(saved->sources).sources) {
        back.sources = saved->sources;
        if (now.mruSources == engined(saved->mruSources)) {
            back.mruSources = saved->mruSources;
        }
    }
    g_settings_set_value(settings, kMruSources, variantOf(back.mruSources));
    g_settings_set_value(settings, kSources, variantOf(back.sources));
    g_settings_sync();
    g_object_unref(settings);
    std::error_code error;
    std::filesystem::remove(configuration_.savedFile, error);
    return true;
}

}  // namespace qm
