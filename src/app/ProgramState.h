#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/StatusMenuTraffic.h"

namespace qm {

class AppComposition;

// What the running program says of itself to tests and scripts, read from
// its live services when asked: the desktop it runs on, whether its keyboard
// tap runs and whether secure input holds it, the application it last heard
// come to the front, whether what was typed last ends in a trigger that a
// Space or Return would now complete, and the capture (opening while the
// trigger is taken out of the field, then open in the overlay with its
// target and line).
//
// As JSON (`toJson`), every member always present:
//
//   {"desktop": "x11" | "wayland" | "stand-in",
//    "accessibilityBus": true,          // other applications' fields or focus through AT-SPI
//    "keyboardTap": true,               // the event tap runs and is enabled
//    "secureInput": false,              // a password field or another client holds the keys
//    "frontmostApplication": "org.example.App" | null,   // its bundle identifier
//    "capture": {"triggerTyped": false, "opening": false, "open": true,
//                "target": "note" | null, "line": "buy milk",
//                "keysHeld": 0},                  // keys swallowed while it opened
//    "windows": ["Quillmarker Settings"],   // this program's windows shown
//    "activeWindow": "Quillmarker Settings" | null,  // the one the desktop gave the keyboard
//    "statusMenu": {"given": 3, "chosen": 1},  // StatusMenuTraffic: zeros where no
//                                              // desktop shows the menu for the program
//    "suggestions": {"shown": true,     // the panel is up, chips or AI card
//                    "chips": 2,        // the chips it holds
//                    "titles": ["Groceries", …],  // their titles while shown
//                    "aiPrompt": true,  // the AI prompt holds the keyboard
//                    "card": {"open": true, "promptCharacters": 8,
//                             "generating": false, "answerCharacters": 12,
//                             "failed": false}},
//    "inputMethod": null | {            // on a desktop whose keyboard is an input method engine
//                    "engine": "xkb:us::eng",  // the input method daemon's engine, as last heard
//                    "settled": true,   // looked at after it stayed a moment, nothing left to do
//                    "askedFor": "quillmarker-us" | null,  // the engine asked for in its place
//                    "field": true}}    // one of the program's engines has the focused field
//
// "opening": a trigger was taken and its capture is not open yet (its
// removal from the field runs); it holds until the capture is open or given
// up, so a capture under way never reads as none. "target" and "line" are
// the open capture's. "keysHeld": the key-downs the keyboard swallowed and
// kept from the trigger on while its capture opened (for its line, or to go
// back to the field), counted until that capture is over. What was typed outside a capture is never told, nor
// the AI prompt's instruction or answer: only their lengths.
//
// Scripts and tests read it over the session bus (ProgramStateBus). Main
// thread only; a read asks memory only, never another process.
class ProgramState {
public:
    struct InputMethod {
        std::string engine;
        bool settled = false;
        std::optional<std::string> askedFor;
        bool field = false;
    };

    // The desktop chosen at start, as the program's platform names it.
    struct Desktop {
        std::string name;
        bool accessibilityBus = false;
        // The titles of this program's windows a person can see now; none without.
        std::function<std::vector<std::string>()> windows = {};
        // The title of this program's window that has the keyboard, as the
        // desktop told it; none while another application's has it.
        std::function<std::optional<std::string>()> activeWindow = {};
        std::function<StatusMenuTraffic()> statusMenu = {};
        // The input method engine's view of the daemon's engine; none on a
        // desktop whose keyboard is no input method.
        std::function<std::optional<InputMethod>()> inputMethod = {};
    };

    struct Capture {
        // A Space or Return typed now would complete a trigger.
        bool triggerTyped = false;
        bool opening = false;
        bool open = false;
        std::optional<std::string> target;
        std::string line;
        std::size_t keysHeld = 0;
    };

    struct Suggestions {
        bool shown = false;
        std::size_t chips = 0;
        std::vector<std::string> titles;
        bool aiPrompt = false;
        bool cardOpen = false;
        std::size_t promptCharacters = 0;
        bool generating = false;
        std::size_t answerCharacters = 0;
        bool failed = false;
    };

    struct Snapshot {
        Desktop desktop;
        bool keyboardTap = false;
        bool secureInput = false;
        std::optional<std::string> frontmostApplication;
        Capture capture;
        Suggestions suggestions;
        std::vector<std::string> windows;
        std::optional<std::string> activeWindow;
        StatusMenuTraffic statusMenu;
        std::optional<InputMethod> inputMethod;
    };

    // `app` must outlive the state.
    ProgramState(AppComposition& app, Desktop desktop);

    Snapshot read() const;

    static std::string toJson(const Snapshot& snapshot);

private:
    // The one place that reads the capture router.
    Capture capture() const;
    Suggestions suggestions() const;

    std::reference_wrapper<AppComposition> app_;
    Desktop desktop_;
};

}  // namespace qm
