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
#include "platform/linux/GLibOwned.h"
#include "platform/linux/ibus/GnomeInputSourcesError.h"

namespace qm {

namespace {

using Source = GnomeInputSources::Source;

constexpr const char* kSources = "sources";
constexpr const char* kMruSources = "mru-sources";
constexpr const char* kCurrent = "current";
constexpr const char* kPerWindow = "per-window";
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
    return GOwned<char>(g_variant_print(value, TRUE)).get();
}

// The layout the desktop falls back to when the list is empty: the system's
// keyboard (localed), else US English.
std::string systemLayout()
{
    const std::string fallback = "us";
    const auto bus = GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SYSTEM, nullptr, nullptr));
    if (!bus) {
        return fallback;
    }
    // GLib's shared connection ends the process when the bus goes away, unless told not to.
    g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
    const GOwned<GVariant> reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.locale1", "/org/freedesktop/locale1", "org.freedesktop.DBus.Properties",
        "Get", g_variant_new("(ss)", "org.freedesktop.locale1", "X11Layout"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 1000, nullptr, nullptr));
    if (!reply) {
        return fallback;
    }
    GVariant* boxed = nullptr;
    g_variant_get(reply.get(), "(v)", &boxed);
    const GOwned<GVariant> value(boxed);
    if (!g_variant_is_of_type(value.get(), G_VARIANT_TYPE_STRING)) {
        return fallback;
    }
    const std::string layouts = g_variant_get_string(value.get(), nullptr);
    const std::string first = layouts.substr(0, layouts.find(','));
    return first.empty() ? fallback : first;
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
GObjectRef<GSettings> openSettings(GSettingsBackend* backend)
{
    if (!GnomeInputSources::available()) {
        return {};
    }
    if (backend == nullptr) {
        // The desktop's settings (dconf) write over GLib's shared session bus
        // connection, which ends the process when the bus goes away unless told not to.
        if (const auto bus =
                GObjectRef<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr))) {
            g_dbus_connection_set_exit_on_close(bus.get(), FALSE);
        }
    }
    return GObjectRef<GSettings>::adopt(backend != nullptr
                                            ? g_settings_new_with_backend(GnomeInputSources::schema, backend)
                                            : g_settings_new(GnomeInputSources::schema));
}

// The setting, or GnomeInputSourcesError::noSetting.
GObjectRef<GSettings> requireSettings(GSettingsBackend* backend)
{
    auto settings = openSettings(backend);
    if (!settings) {
        throw GnomeInputSourcesError(GnomeInputSourcesError::Code::noSetting,
                                     std::string("this desktop has no ") + GnomeInputSources::schema +
                                         " setting");
    }
    return settings;
}

std::vector<Source> sourcesOf(GSettings* settings, const char* key)
{
    return sourcesOf(GOwned<GVariant>(g_settings_get_value(settings, key)).get());
}

}  // namespace

bool GnomeInputSources::available()
{
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (source == nullptr) {
        return false;
    }
    return GOwned<GSettingsSchema>(g_settings_schema_source_lookup(source, schema, TRUE)) != nullptr;
}

std::vector<GnomeInputSources::Engine> GnomeInputSources::enginesOf(const std::filesystem::path& componentXml)
{
    std::vector<Engine> engines;
    const auto component =
        GObjectRef<IBusComponent>::adopt(ibus_component_new_from_file(componentXml.c_str()));
    if (!component) {
        return engines;
    }
    // The list is ours, its engines the component's.
    const GOwned<GList> list(ibus_component_get_engines(component.get()));
    for (GList* item = list.get(); item != nullptr; item = item->next) {
        auto* desc = IBUS_ENGINE_DESC(item->data);
        const gchar* variant = ibus_engine_desc_get_layout_variant(desc);
        engines.push_back({ibus_engine_desc_get_name(desc), ibus_engine_desc_get_layout(desc),
                           variant != nullptr ? variant : ""});
    }
    return engines;
}

std::optional<std::filesystem::path> GnomeInputSources::installedComponent(const std::string& componentName)
{
    std::vector<std::filesystem::path> folders;
    if (const char* path = std::getenv("IBUS_COMPONENT_PATH")) {
        const GOwned<char*> parts(g_strsplit(path, ":", -1));
        for (gchar** part = parts.get(); *part != nullptr; ++part) {
            if (**part != '\0') {
                folders.emplace_back(*part);
            }
        }
    }
    folders.emplace_back("/usr/share/ibus/component");
    for (const auto& folder : folders) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
            if (entry.path().extension() != ".xml") {
                continue;
            }
            const auto component =
                GObjectRef<IBusComponent>::adopt(ibus_component_new_from_file(entry.path().c_str()));
            if (component && componentName == ibus_component_get_name(component.get())) {
                return entry.path();
            }
        }
    }
    return std::nullopt;
}

GnomeInputSources::GnomeInputSources(Configuration configuration)
    : configuration_(std::move(configuration)), backend_(sharedReference(configuration_.backend))
{
}

GnomeInputSources::~GnomeInputSources() = default;

std::vector<Source> GnomeInputSources::sources() const
{
    const auto settings = openSettings(configuration_.backend);
    return settings ? sourcesOf(settings.get(), kSources) : std::vector<Source>{};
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

namespace {

// The source the desktop makes current: the first of the recently used ones
// still in the list, else the first.
std::optional<Source> currentSourceOf(const std::vector<Source>& now, const std::vector<Source>& recent)
{
    const auto used = std::find_if(recent.begin(), recent.end(), [&now](const Source& source) {
        return std::find(now.begin(), now.end(), source) != now.end();
    });
    if (used != recent.end()) {
        return *used;
    }
    return now.empty() ? std::nullopt : std::optional<Source>(now.front());
}

}  // namespace

std::optional<std::string> GnomeInputSources::currentEngine() const
{
    const auto settings = openSettings(configuration_.backend);
    if (!settings) {
        return std::nullopt;
    }
    const auto current =
        currentSourceOf(sourcesOf(settings.get(), kSources), sourcesOf(settings.get(), kMruSources));
    if (!current || current->type != "ibus" ||
        std::none_of(configuration_.engines.begin(), configuration_.engines.end(),
                     [&current](const Engine& engine) { return engine.name == current->id; })) {
        return std::nullopt;
    }
    return current->id;
}

std::optional<std::string> GnomeInputSources::engineInPlaceOf(const std::string& globalEngine) const
{
    const auto ours = [this](const Source& source) {
        return source.type == "ibus" &&
               std::any_of(configuration_.engines.begin(), configuration_.engines.end(),
                           [&](const Engine& engine) { return engine.name == source.id; });
    };
    const auto settings = openSettings(configuration_.backend);
    if (!settings) {
        return std::nullopt;
    }
    const std::vector<Source> now = sourcesOf(settings.get(), kSources);
    // An engine of the list is one the shell chose for a source of it.
    if (now.empty() || std::find(now.begin(), now.end(), Source{"ibus", globalEngine}) != now.end()) {
        return std::nullopt;
    }
    // Beside a source of another kind, the shell's own engine may be that
    // source's: only the recently used sources, which the shell writes when
    // the person switches, tell; with a source per window they tell nothing.
    if (!std::all_of(now.begin(), now.end(), ours) && g_settings_get_boolean(settings.get(), kPerWindow)) {
        return std::nullopt;
    }
    return currentEngine();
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
    const GOwned<GKeyFile> file(g_key_file_new());
    if (!g_key_file_load_from_file(file.get(), configuration_.savedFile.c_str(), G_KEY_FILE_NONE, nullptr)) {
        return std::nullopt;
    }
    const auto read = [&file](const char* key, const GVariantType* type) {
        const GOwned<char> text(g_key_file_get_value(file.get(), kGroup, key, nullptr));
        return GOwned<GVariant>(text ? g_variant_parse(type, text.get(), nullptr, nullptr, nullptr)
                                     : nullptr);
    };
    const GOwned<GVariant> sources = read(kSources, G_VARIANT_TYPE("a(ss)"));
    if (!sources) {
        return std::nullopt;
    }
    State state;
    state.sources = sourcesOf(sources.get());
    if (const GOwned<GVariant> mru = read(kMruSources, G_VARIANT_TYPE("a(ss)"))) {
        state.mruSources = sourcesOf(mru.get());
    }
    if (const GOwned<GVariant> current = read(kCurrent, G_VARIANT_TYPE_UINT32)) {
        state.current = g_variant_get_uint32(current.get());
    }
    return state;
}

void GnomeInputSources::writeSaved(const State& state) const
{
    const GOwned<GVariant> sources(g_variant_ref_sink(variantOf(state.sources)));
    const GOwned<GVariant> mru(g_variant_ref_sink(variantOf(state.mruSources)));
    const GOwned<GVariant> current(g_variant_ref_sink(g_variant_new_uint32(state.current)));
    const std::string text = std::string("[") + kGroup + "]\n" + kSources + "=" + textOf(sources.get()) +
                             "\n" + kMruSources + "=" + textOf(mru.get()) + "\n" + kCurrent + "=" +
                             textOf(current.get()) + "\n";
    std::error_code error = file::createPrivateFolder(configuration_.savedFile.parent_path());
    if (!error) {
        error = file::writeAtomically(configuration_.savedFile, text, 0600);
    }
    if (error) {
        throw GnomeInputSourcesError(GnomeInputSourcesError::Code::notKept,
                                     "your input sources could not be kept in " +
                                         configuration_.savedFile.string() + ": " + error.message());
    }
}

void GnomeInputSources::turnOn()
{
    std::lock_guard lock(mutex_);
    const auto settings = requireSettings(configuration_.backend);
    const State now{sourcesOf(settings.get(), kSources), sourcesOf(settings.get(), kMruSources),
                    g_settings_get_uint(settings.get(), kCurrent)};

    const Change change = changeOf(now.sources);
    if (change.sources == unengined(change.sources)) {
        throw GnomeInputSourcesError(GnomeInputSourcesError::Code::noEngine,
                                     "there is no engine for any of your keyboard layouts");
    }
    // Theirs are kept before the first change and then left alone while the
    // engines are in the list: turning on again, or after a crash, must not
    // take the engines for theirs. Engines found in the list with nothing kept
    // (set by hand) are kept as the layouts they stand for.
    const bool engineInList = now.sources != unengined(now.sources);
    if (!engineInList || !readSaved()) {
        writeSaved({unengined(now.sources), unengined(now.mruSources), now.current});
    }
    for (const std::string& layout : change.layoutsWithoutEngine) {
        Log::print("⌨️ GnomeInputSources: no engine for the layout " + layout +
                   ": what is typed with it is not captured");
    }
    for (const std::string& method : change.otherInputMethods) {
        Log::print("⌨️ GnomeInputSources: the input method " + method +
                   " cannot run beside capture: nothing is captured while it is the input source");
    }
    // The current source is the same layout: one source stands for each of theirs, in place.
    g_settings_set_value(settings.get(), kMruSources, variantOf(engined(unengined(now.mruSources))));
    if (const auto first = enginesFirst(now.sources, now.mruSources, change.sources)) {
        g_settings_set_value(settings.get(), kSources, variantOf(*first));
        g_settings_sync();
        if (configuration_.awaitEngine) {
            configuration_.awaitEngine(first->front().id);
        }
    }
    g_settings_set_value(settings.get(), kSources, variantOf(change.sources));
    g_settings_sync();
}

std::optional<std::vector<Source>> GnomeInputSources::enginesFirst(const std::vector<Source>& own,
                                                                   const std::vector<Source>& recent,
                                                                   const std::vector<Source>& changed) const
{
    const auto current = currentSourceOf(own, recent);
    if (!current) {
        return std::nullopt;
    }
    const Source engine = engined({*current}).front();
    if (engine == *current) {
        return std::nullopt;
    }
    std::vector<Source> first{engine};
    for (std::size_t i = 0; i < changed.size() && i < own.size(); ++i) {
        if (changed[i] != own[i] && changed[i] != engine) {
            first.push_back(changed[i]);
        }
    }
    if (first == changed) {
        return std::nullopt;
    }
    // With one source the shell forgets its order: the list's would decide.
    if (first.size() == 1) {
        first.push_back(engine);
    }
    return first;
}

void GnomeInputSources::turnOff()
{
    std::lock_guard lock(mutex_);
    const auto settings = requireSettings(configuration_.backend);
    const State now{sourcesOf(settings.get(), kSources), sourcesOf(settings.get(), kMruSources),
                    g_settings_get_uint(settings.get(), kCurrent)};

    // Exactly theirs when the list is still what capture made of it.
    State back{unengined(now.sources), unengined(now.mruSources), now.current};
    const auto saved = readSaved();
    if (saved && now.sources == changeOf(saved->sources).sources) {
        back.sources = saved->sources;
        if (now.mruSources == engined(saved->mruSources)) {
            back.mruSources = saved->mruSources;
        }
    }
    g_settings_set_value(settings.get(), kMruSources, variantOf(back.mruSources));
    g_settings_set_value(settings.get(), kSources, variantOf(back.sources));
    g_settings_sync();
    std::error_code error;
    std::filesystem::remove(configuration_.savedFile, error);
    if (error) {
        throw GnomeInputSourcesError(GnomeInputSourcesError::Code::notForgotten,
                                     "your input sources are back, but the copy kept of them in " +
                                         configuration_.savedFile.string() +
                                         " could not be removed: " + error.message());
    }
}

}  // namespace qm
