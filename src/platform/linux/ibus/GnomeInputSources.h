#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct _GSettingsBackend GSettingsBackend;

namespace qm {

// The desktop's input sources on GNOME (org.gnome.desktop.input-sources),
// which capture takes over there: the keyboard engine hears keys only while
// one of its engines is the input source, and an engine's layout is the
// keymap then. So turning capture on puts the engine of each keyboard layout
// the person has in place of that layout, in their order (the current source
// stays the same layout), and turning it off puts their own sources back.
//
// Their own sources are written to `savedFile` before anything changes, and
// stay there until they are back: a restart or a crash in between finds them
// there, and turning on again never takes the engines for theirs. The file
// is what `dconf load /org/gnome/desktop/input-sources/` reads, so the
// sources can also be put back by hand.
//
// A layout the component has no engine for stays as it is (its keys are not
// captured); another input method (an IBus engine of its own, such as one
// for Japanese or Chinese) stays in the list too but cannot work beside
// capture: change() names both. Any thread; the calls are serialised.
class GnomeInputSources {
public:
    static constexpr const char* schema = "org.gnome.desktop.input-sources";

    // A (type, id) pair of the setting: ("xkb", "fr+azerty"), ("ibus", "anthy").
    struct Source {
        std::string type;
        std::string id;

        friend bool operator==(const Source&, const Source&) = default;
    };
    // An engine of the component and the layout it types with.
    struct Engine {
        std::string name;
        std::string layout;
        std::string variant;
    };
    struct Configuration {
        std::filesystem::path savedFile;
        std::vector<Engine> engines;
        // Where the settings live; null: the desktop's (dconf).
        GSettingsBackend* backend = nullptr;
        // Returns once the desktop types with the engine named, or a moment
        // has passed: turnOn() lets the shell take its engines in first.
        std::function<void(const std::string& engine)> awaitEngine = {};
    };
    // What turning capture on makes of the sources.
    struct Change {
        std::vector<Source> sources;
        // The layouts (xkb ids) an engine takes the place of.
        std::vector<std::string> layoutsWithEngine;
        // The layouts (xkb ids) the component has no engine for.
        std::vector<std::string> layoutsWithoutEngine;
        // The other input methods (IBus engine names).
        std::vector<std::string> otherInputMethods;
    };

    // The engines an IBus component XML declares; none when it cannot be read.
    static std::vector<Engine> enginesOf(const std::filesystem::path& componentXml);
    // The component XML of `componentName` the input method daemon reads
    // (IBUS_COMPONENT_PATH, then the system folder), if one is installed.
    static std::optional<std::filesystem::path> installedComponent(const std::string& componentName);
    // Whether this system has the setting at all (GNOME's schemas installed).
    static bool available();

    explicit GnomeInputSources(Configuration configuration);
    ~GnomeInputSources();
    GnomeInputSources(const GnomeInputSources&) = delete;
    GnomeInputSources& operator=(const GnomeInputSources&) = delete;

    // The sources as the desktop has them now.
    std::vector<Source> sources() const;
    // True while one of the component's engines is among them.
    bool isOn() const;
    // The component's engine the desktop types with now, if the current
    // source is one: the desktop makes the source it used last (the first of
    // the recently used ones still in the list, else the first) current.
    std::optional<std::string> currentEngine() const;
    // The engine the desktop should type with when the input method daemon
    // types with `globalEngine`, once that has stayed a moment: the current
    // source's (see currentEngine()), where that is one of the component's
    // and `globalEngine` is no source of the list (the shell set an engine of
    // its own over ours, as it does late at its start). The shell writes the
    // recently used sources when the person switches (Super+Space, its menu)
    // and never when it sets an engine of its own, so a layout the person
    // chose leads them and nothing is asked. Nothing either beside a source
    // of another kind while the shell keeps a source per window: its choice
    // for each window is written nowhere.
    std::optional<std::string> engineInPlaceOf(const std::string& globalEngine) const;
    // What turnOn() makes of the person's own sources.
    Change change() const;

    // Puts the engines in place of the person's layouts, the current one
    // current: where that one has an engine, the engines go in on their own
    // first, it leading, and once the desktop types with it (awaitEngine)
    // the whole list in the person's order. The shell keeps its own order of
    // the sources used last, and would otherwise make current a layout
    // without engine it knew, or the first engine of the list. Throws
    // GnomeInputSourcesError, with nothing changed, when there is no setting,
    // no engine for any of their layouts, or their sources could not be kept.
    void turnOn();
    // Puts the person's own sources back (and forgets them). What they
    // changed in the list meanwhile is kept, each engine back as its layout.
    // Throws GnomeInputSourcesError when the setting is missing, and
    // (notForgotten) when their sources are back but the copy kept of them
    // cannot be removed: change() would go on describing that old copy, and
    // a later turnOn() over engines set by hand keep it for the next turnOff().
    void turnOff();

private:
    struct State;

    std::optional<State> readSaved() const;
    void writeSaved(const State& state) const;
    Change changeOf(const std::vector<Source>& sources) const;
    std::vector<Source> engined(const std::vector<Source>& sources) const;
    std::vector<Source> unengined(const std::vector<Source>& sources) const;
    // The engines turnOn() puts in on their own first, the current source's
    // leading; nothing where the whole list alone keeps that one current.
    std::optional<std::vector<Source>> enginesFirst(const std::vector<Source>& own,
                                                    const std::vector<Source>& recent,
                                                    const std::vector<Source>& changed) const;

    Configuration configuration_;
    // The reference kept to the configuration's backend.
    std::shared_ptr<GSettingsBackend> backend_;
    mutable std::mutex mutex_;
};

}  // namespace qm
