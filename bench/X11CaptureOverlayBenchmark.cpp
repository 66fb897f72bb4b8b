// What a person waits for when a trigger typed into another application's
// field opens the capture overlay on the X11 desktop with the accessibility bus
// on: from the press of the key completing the trigger (the Space after
// "//note", sent through XTEST) to the trigger gone from the field and the
// overlay shown and painted on screen.
//
// It builds its own desktop as the end-to-end tests do (Xvfb with openbox, a
// session bus that starts the accessibility bus, accessibility on, a GTK and a
// Qt fixture window) and runs the real program as a separate process, so run
// it anywhere, no DISPLAY needed:
//
//   X11CaptureOverlayBenchmark [--triggers N] [--toolkit gtk|qt|both] [--field entry|page] [--program PATH]
//
// (--field page: the Qt fixture's field that answers as a browser's editable
// element, taking the bus's edits and ignoring them, so that the trigger goes
// by Backspaces; it implies --toolkit qt.)
//
// (QM_BENCH_VERBOSE=1 in the environment prints each trigger's figures too.)
//
// What is timed, from the press being sent:
// - removed: the fixture reports its field holding the text before the
//   trigger and nothing else (the widget's own word, not the bus's);
// - shown: the program's overlay window is mapped (MapNotify);
// - painted: the first drawing into the overlay after it was mapped (XDamage);
// - both: the later of removed and painted, which is what the person sees.
// Keys are typed at a person's pace (40–160 ms apart, held 8 ms), the field
// is checked to show "//note" before the Space, and each capture is cancelled
// with Escape before the next. A trigger missed is told with the field's text,
// the keys sent since the last Escape among the focus changes (a grab taking
// the keyboard shows as one), and any key the X server still held down.
//
// The baseline, measured in the same run against the same field between the
// captures: one AT-SPI round trip from this process (libatspi's
// get_caret_offset, and get_text of the whole value).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <atspi/atspi.h>

#include "CommandLine.h"
#include "ProcessTreeGuard.h"
#include "SampleStats.h"
#include "X11BenchSupport.h"
#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"
#include "support/ChildProcess.h"
#include "support/PrivateAccessibilityBus.h"
#include "support/PrivateXSession.h"
#include "support/ScopedEnvironment.h"
#include "support/TempDir.h"
#include "support/TextFieldApp.h"
#include "support/X11Property.h"

namespace {

using namespace qm;
using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

double millisecondsBetween(SteadyClock::time_point from, SteadyClock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

int ignoreXErrors(Display*, XErrorEvent*)
{
    // Windows come and go while they are watched; a request on one just gone is no fault.
    return 0;
}

// Watches every top-level window of the session from a connection and thread
// of its own: when each is mapped and unmapped, each drawing into it, and the
// keyboard's focus coming and going (a grab taking the keyboard included), so
// that a key that reached no field can be placed among them.
class WindowWatcher {
public:
    enum class Kind { mapped, unmapped, drawn, focusIn, focusOut, keySent };
    struct Event {
        Kind kind;
        Window window;
        SteadyClock::time_point at;
        // Focus events: the X mode (normal, grab, ungrab) and detail; a key sent: its name.
        int mode = 0;
        int detail = 0;
        const char* key = nullptr;
    };

    WindowWatcher()
    {
        Display* display = events_.display();
        int damageEvent = 0;
        int damageError = 0;
        if (!XDamageQueryExtension(display, &damageEvent, &damageError)) {
            std::fputs("X11CaptureOverlayBenchmark: the X server has no DAMAGE extension\n", stderr);
            std::exit(1);
        }
        const Window root = DefaultRootWindow(display);
        XSelectInput(display, root, SubstructureNotifyMask | FocusChangeMask);
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(display, root, &rootReturn, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                watch(display, children[i]);
            }
            XFree(children);
        }
        XSync(display, False);
        events_.start([this, display, root, damageEvent](XEvent& event) {
            if (event.type == CreateNotify && event.xcreatewindow.parent == root) {
                watch(display, event.xcreatewindow.window);
            } else if (event.type == MapNotify && event.xmap.event == event.xmap.window) {
                note(Kind::mapped, event.xmap.window);
            } else if (event.type == UnmapNotify && event.xunmap.event == event.xunmap.window) {
                note(Kind::unmapped, event.xunmap.window);
            } else if (event.type == damageEvent + XDamageNotify) {
                note(Kind::drawn, reinterpret_cast<XDamageNotifyEvent&>(event).drawable);
            } else if (event.type == FocusIn || event.type == FocusOut) {
                std::lock_guard lock(mutex_);
                seen_.push_back({event.type == FocusIn ? Kind::focusIn : Kind::focusOut, event.xfocus.window,
                                 SteadyClock::now(), event.xfocus.mode, event.xfocus.detail});
            }
        });
    }

    // Puts a key this process sends among the events.
    void noteKey(const char* key)
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({Kind::keySent, None, SteadyClock::now(), 0, 0, key});
    }

    // The keys sent and the focus changes since `index`, one line each, with
    // their time after the first and the windows' names.
    void printKeysAndFocus(Display* display, std::size_t index) const
    {
        const auto events = since(index);
        if (events.empty()) {
            return;
        }
        static const char* const modes[] = {"normal", "grab", "ungrab", "while-grabbed"};
        static const char* const details[] = {"ancestor",          "virtual", "inferior",     "nonlinear",
                                              "nonlinear-virtual", "pointer", "pointer-root", "none"};
        for (const Event& event : events) {
            const double at = millisecondsBetween(events.front().at, event.at);
            if (event.kind == Kind::keySent) {
                std::fprintf(stderr, "  %8.1f ms  key %s sent\n", at, event.key);
            } else if (event.kind == Kind::focusIn || event.kind == Kind::focusOut) {
                char* name = nullptr;
                std::string title;
                if (XFetchName(display, event.window, &name) && name != nullptr) {
                    title = name;
                    XFree(name);
                }
                std::fprintf(stderr, "  %8.1f ms  focus %s 0x%lx '%s' (%s, %s)\n", at,
                             event.kind == Kind::focusIn ? "in " : "out", event.window, title.c_str(),
                             event.mode >= 0 && event.mode < 4 ? modes[event.mode] : "?",
                             event.detail >= 0 && event.detail < 8 ? details[event.detail] : "?");
            } else if (event.kind != Kind::drawn) {
                std::fprintf(stderr, "  %8.1f ms  %s 0x%lx\n", at,
                             event.kind == Kind::mapped ? "mapped" : "unmapped", event.window);
            }
        }
    }

    std::size_t size() const
    {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }
    std::vector<Event> since(std::size_t index) const
    {
        std::lock_guard lock(mutex_);
        return {seen_.begin() + static_cast<std::ptrdiff_t>(std::min(index, seen_.size())), seen_.end()};
    }

private:
    static void watch(Display* display, Window window)
    {
        XSelectInput(display, window, StructureNotifyMask | FocusChangeMask);
        XDamageCreate(display, window, XDamageReportRawRectangles);
    }
    void note(Kind kind, Window window)
    {
        std::lock_guard lock(mutex_);
        seen_.push_back({kind, window, SteadyClock::now()});
    }

    mutable std::mutex mutex_;
    std::vector<Event> seen_;
    bench::XEventThread events_;
};

std::optional<pid_t> windowPid(Display* display, Window window)
{
    const auto pid =
        test::x11Property(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL);
    return pid.empty() ? std::nullopt : std::optional(static_cast<pid_t>(pid.front()));
}

std::string activeWindowName(Display* display)
{
    const auto active = test::x11Property(display, DefaultRootWindow(display),
                                          XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW);
    std::string name;
    char* windowName = nullptr;
    if (!active.empty() && active.front() != None && XFetchName(display, active.front(), &windowName) &&
        windowName != nullptr) {
        name = windowName;
        XFree(windowName);
    }
    return name;
}

// Where the keyboard is, told when a trigger is missed: the window manager's
// active window and the server's input focus, each with its name and process.
std::string keyboardWhereabouts(Display* display)
{
    const auto describe = [display](Window window) {
        if (window == None || window == PointerRoot) {
            return std::string(window == None ? "none" : "pointer root");
        }
        std::string name;
        char* windowName = nullptr;
        if (XFetchName(display, window, &windowName) && windowName != nullptr) {
            name = windowName;
            XFree(windowName);
        }
        const auto pid = windowPid(display, window);
        char text[160];
        std::snprintf(text, sizeof text, "0x%lx '%s' pid %d", window, name.c_str(), pid ? *pid : 0);
        return std::string(text);
    };
    const auto active = test::x11Property(display, DefaultRootWindow(display),
                                          XInternAtom(display, "_NET_ACTIVE_WINDOW", False), XA_WINDOW);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    return "active " + describe(active.empty() ? None : active.front()) + ", focus " + describe(focus);
}

// The keys the X server has down, by name (empty when none): a key it takes
// as down drops a press of it.
std::string keysDown(Display* display)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    std::string names;
    for (int code = 8; code < 256; ++code) {
        if ((keys[code / 8] & (1 << (code % 8))) != 0) {
            const char* name = XKeysymToString(XkbKeycodeToKeysym(display, static_cast<KeyCode>(code), 0, 0));
            names += (names.empty() ? "" : " ") + std::string(name != nullptr ? name : "?");
        }
    }
    return names;
}

// The focused editable element of the application with `pid`, found once by a
// walk of its tree (at most a few hundred elements in a fixture).
AtspiAccessible* focusedField(AtspiAccessible* node, int depth = 0)
{
    if (node == nullptr || depth > 12) {
        return nullptr;
    }
    if (AtspiStateSet* states = atspi_accessible_get_state_set(node)) {
        const bool focused = atspi_state_set_contains(states, ATSPI_STATE_FOCUSED) &&
                             atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
        g_object_unref(states);
        if (focused) {
            return static_cast<AtspiAccessible*>(g_object_ref(node));
        }
    }
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        AtspiAccessible* found = focusedField(child, depth + 1);
        if (child != nullptr) {
            g_object_unref(child);
        }
        if (found != nullptr) {
            return found;
        }
    }
    return nullptr;
}

AtspiAccessible* focusedFieldOf(pid_t pid)
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    AtspiAccessible* field = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count && field == nullptr; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (application != nullptr &&
            atspi_accessible_get_process_id(application, nullptr) == static_cast<guint>(pid)) {
            field = focusedField(application);
        }
        if (application != nullptr) {
            g_object_unref(application);
        }
    }
    g_object_unref(desktop);
    return field;
}

// The applications on the accessibility bus with their processes, told when
// the fixture's field is not found among them.
std::string busApplications()
{
    AtspiAccessible* desktop = atspi_get_desktop(0);
    std::string names;
    const gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* application = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (application == nullptr) {
            continue;
        }
        gchar* name = atspi_accessible_get_name(application, nullptr);
        names += (names.empty() ? "'" : ", '") + std::string(name != nullptr ? name : "") + "' pid " +
                 std::to_string(atspi_accessible_get_process_id(application, nullptr));
        g_free(name);
        g_object_unref(application);
    }
    g_object_unref(desktop);
    return names.empty() ? "none" : names;
}

void printStats(const std::string& label, const std::vector<double>& values)
{
    const auto stats = bench::SampleStats::of(values);
    std::printf("%-58s n=%-4zu p50 %7.2f ms  p90 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", label.c_str(),
                stats.count, stats.median, stats.p90, stats.p99, stats.max);
}

struct Figures {
    std::vector<double> removed;
    std::vector<double> shown;
    std::vector<double> painted;
    std::vector<double> both;
    std::vector<double> caretRoundTrip;
    std::vector<double> textRoundTrip;
    int missed = 0;
    // How the program took the trigger out: an edit through the bus, or Backspaces.
    int edited = 0;
    int backspaced = 0;
};

int occurrences(const std::filesystem::path& log, const std::string& fragment)
{
    std::ifstream file(log);
    std::string line;
    int count = 0;
    while (std::getline(file, line)) {
        count += line.find(fragment) != std::string::npos ? 1 : 0;
    }
    return count;
}

bool logHas(const std::filesystem::path& log, const std::string& fragment)
{
    std::ifstream file(log);
    std::stringstream text;
    text << file.rdbuf();
    return text.str().find(fragment) != std::string::npos;
}

bool waitForLog(const std::filesystem::path& log, const std::string& fragment,
                std::chrono::milliseconds limit)
{
    const auto until = SteadyClock::now() + limit;
    while (SteadyClock::now() < until) {
        if (logHas(log, fragment)) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

Figures measure(test::TextFieldApp::Toolkit toolkit, const std::string& fieldName, const std::string& program,
                const std::filesystem::path& home, int triggers)
{
    const bool gtk = toolkit == test::TextFieldApp::Toolkit::gtk;
    const std::string title = gtk ? "GTK text fixture" : "Qt text fixture";
    Figures figures;
    WindowWatcher watcher;
    bench::XTestTypist typist;
    bench::XTestTypist releaser;
    test::TextFieldApp field(toolkit);

    const auto log = home / (gtk ? "program-gtk.log" : "program-qt.log");
    const int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    test::ChildProcess::Options options;
    options.stdoutFd = logFd;
    test::ChildProcess quillmarker({"/bin/sh", "-c", "exec \"$0\" 2>&1", program}, options);
    close(logFd);
    if (!waitForLog(log, "Event tap successfully started", 20s)) {
        std::fprintf(stderr, "X11CaptureOverlayBenchmark: the program did not start its tap; see %s\n",
                     log.c_str());
        std::exit(1);
    }
    // The fixture came up active with its entry focused, and the program's
    // windows take no focus the person did not give them: the fixture keeps
    // it (Qt says nothing when its window is activated: its field is found
    // on the bus a moment later).
    if (fieldName != "entry") {
        field.command("focus " + fieldName);
    }
    AtspiAccessible* baselineField = nullptr;
    AtspiText* baselineText = nullptr;
    const auto focusedBy = SteadyClock::now() + 15s;
    while (baselineText == nullptr && SteadyClock::now() < focusedBy) {
        baselineField = focusedFieldOf(field.pid());
        baselineText = baselineField != nullptr ? atspi_accessible_get_text_iface(baselineField) : nullptr;
        if (baselineText == nullptr) {
            if (baselineField != nullptr) {
                g_object_unref(baselineField);
            }
            std::this_thread::sleep_for(50ms);
        }
    }
    if (baselineText == nullptr) {
        std::fprintf(stderr,
                     "X11CaptureOverlayBenchmark: the fixture's field (pid %d) is not focused on the "
                     "accessibility bus; applications there: %s; %s\n",
                     field.pid(), busApplications().c_str(), keyboardWhereabouts(typist.display()).c_str());
        std::exit(1);
    }

    std::mt19937 random(11);
    std::uniform_int_distribution<int> pace(40, 160);
    const std::string before = "h\u00e9llo \U0001F44D";
    std::size_t escaped = 0;
    for (int i = 0; i < triggers; ++i) {
        // From the last capture's Escape on, where each key went is told if the trigger is missed.
        const std::size_t typed = escaped;
        if (const std::string held = keysDown(typist.display()); !held.empty()) {
            std::fprintf(stderr, "trigger %d: the X server holds keys down before it: %s\n", i, held.c_str());
        }
        field.command("text " + fieldName + " " + before);
        watcher.noteKey("End");
        typist.tap("End");
        std::this_thread::sleep_for(std::chrono::milliseconds(pace(random)));
        for (const char* key : {"space", "slash", "slash", "n", "o", "t", "e"}) {
            watcher.noteKey(key);
            typist.tap(key);
            std::this_thread::sleep_for(std::chrono::milliseconds(pace(random)));
        }
        if (field.waitForText(fieldName, before + " //note") != before + " //note") {
            ++figures.missed;
            std::fprintf(stderr, "trigger %d: the field never showed the trigger (field: '%s'; %s)\n", i,
                         field.lastText(fieldName).c_str(), keyboardWhereabouts(typist.display()).c_str());
            watcher.printKeysAndFocus(typist.display(), typed);
            continue;
        }
        const std::size_t mark = watcher.size();
        watcher.noteKey("space");
        // The Space is held as long as any key, but the field is watched from
        // its press: the release comes from a connection and thread of its own.
        const auto sent = typist.press("space");
        // The release goes from another connection: only once the server has
        // taken the press. Taken first, it would be dropped as the release of
        // a key not down, the Space would stay down, and the server would
        // drop the next trigger's press of it as a key already down.
        XSync(typist.display(), False);
        std::thread release([&releaser] {
            std::this_thread::sleep_for(8ms);
            releaser.release("space");
        });
        const bool removed = field.waitForText(fieldName, before + " ") == before + " ";
        const auto removedAt = SteadyClock::now();
        release.join();

        // The program's window mapped after the press, and the first drawing into it after that.
        std::optional<SteadyClock::time_point> shownAt;
        std::optional<SteadyClock::time_point> paintedAt;
        std::optional<Window> overlay;
        const auto until = SteadyClock::now() + 3s;
        while (!paintedAt && SteadyClock::now() < until) {
            for (const auto& event : watcher.since(mark)) {
                if (!overlay && event.kind == WindowWatcher::Kind::mapped &&
                    windowPid(typist.display(), event.window) == quillmarker.pid()) {
                    overlay = event.window;
                    shownAt = event.at;
                } else if (overlay && !paintedAt && event.kind == WindowWatcher::Kind::drawn &&
                           event.window == *overlay && event.at >= *shownAt) {
                    paintedAt = event.at;
                }
            }
            if (!paintedAt) {
                std::this_thread::sleep_for(1ms);
            }
        }
        if (removed && shownAt && paintedAt) {
            figures.removed.push_back(millisecondsBetween(sent, removedAt));
            figures.shown.push_back(millisecondsBetween(sent, *shownAt));
            figures.painted.push_back(millisecondsBetween(sent, *paintedAt));
            figures.both.push_back(millisecondsBetween(sent, std::max(removedAt, *paintedAt)));
            if (std::getenv("QM_BENCH_VERBOSE") != nullptr) {
                std::fprintf(stderr, "trigger %d: removed %.1f ms, shown %.1f ms, painted %.1f ms\n", i,
                             figures.removed.back(), figures.shown.back(), figures.painted.back());
            }
        } else {
            ++figures.missed;
            std::fprintf(stderr, "trigger %d: removed %d, shown %d, painted %d (field: '%s')\n", i, removed,
                         shownAt.has_value(), paintedAt.has_value(), field.lastText(fieldName).c_str());
            watcher.printKeysAndFocus(typist.display(), typed);
        }

        // Cancel, and wait until the field's window has the keyboard again.
        std::this_thread::sleep_for(std::chrono::milliseconds(pace(random)));
        escaped = watcher.size();
        watcher.noteKey("Escape");
        typist.tap("Escape");
        const auto back = SteadyClock::now() + 3s;
        while (activeWindowName(typist.display()) != title && SteadyClock::now() < back) {
            std::this_thread::sleep_for(10ms);
        }
        if (activeWindowName(typist.display()) != title) {
            std::fprintf(stderr, "trigger %d: the field's window was not given the keyboard back (%s)\n", i,
                         keyboardWhereabouts(typist.display()).c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pace(random)));

        // The baseline, against the same field, between two captures.
        for (int r = 0; r < 5; ++r) {
            auto start = SteadyClock::now();
            atspi_text_get_caret_offset(baselineText, nullptr);
            figures.caretRoundTrip.push_back(millisecondsBetween(start, SteadyClock::now()));
            start = SteadyClock::now();
            gchar* text = atspi_text_get_text(baselineText, 0, -1, nullptr);
            figures.textRoundTrip.push_back(millisecondsBetween(start, SteadyClock::now()));
            g_free(text);
            std::this_thread::sleep_for(std::chrono::milliseconds(pace(random)));
        }
    }
    g_object_unref(baselineText);
    g_object_unref(baselineField);
    figures.edited = occurrences(log, "Stripped trigger via AX");
    figures.backspaced = occurrences(log, "AX strip unavailable") + occurrences(log, "AX strip refused");
    if (figures.missed > 0) {
        // The home folder goes with the run; the program's side of a miss stays.
        const std::filesystem::path kept = std::filesystem::temp_directory_path() / log.filename();
        std::filesystem::copy_file(log, kept, std::filesystem::copy_options::overwrite_existing);
        std::fprintf(stderr, "X11CaptureOverlayBenchmark: the program's log is in %s\n", kept.c_str());
    }
    if (!logHas(log, "Entered Capture Mode")) {
        std::fprintf(stderr, "X11CaptureOverlayBenchmark: no capture was entered; see %s\n", log.c_str());
    }
    return figures;
}

}  // namespace

int main(int argc, char** argv)
{
    int triggers = 40;
    std::string program = QM_EXECUTABLE;
    std::string toolkits = "both";
    std::string fieldName = "entry";
    bench::CommandLine("X11CaptureOverlayBenchmark",
                       "The capture overlay over another application's field on an X11 desktop it starts\n"
                       "itself: from the key completing the trigger to the trigger removed from the field\n"
                       "and the overlay mapped and painted, beside AT-SPI round trips.")
        .number("--triggers", "triggers typed per toolkit (40)", triggers)
        .text("--program", "PATH", "the program to measure (this build's)", program)
        .text("--toolkit", "gtk|qt|both", "the fields' toolkit (both)", toolkits)
        .text("--field", "NAME",
              "the fixture's field typed into (entry; page answers as a browser's element)", fieldName)
        .parse(argc, argv);
    bench::ProcessTreeGuard::install();

    XSetErrorHandler(ignoreXErrors);
    test::TempDir home;
    std::filesystem::create_directories(home.path() / "config/com.quillmarker.app");
    std::ofstream(home.path() / "config/com.quillmarker.app/defaults.json")
        << R"({"hasCompletedOnboarding": true, "hasSelectedShortcut": true})";
    test::ScopedEnvironment homeVariable{"HOME", home.path().string()};
    test::ScopedEnvironment data{"XDG_DATA_HOME", (home.path() / "data").string()};
    test::ScopedEnvironment config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
    test::ScopedEnvironment documents{"XDG_DOCUMENTS_DIR", (home.path() / "Documents").string()};
    test::ScopedEnvironment platform{"QT_QPA_PLATFORM", std::nullopt};
    test::PrivateXSession session;
    test::PrivateAccessibilityBus bus;
    bus.accessibilityAddress();
    if (!AtSpiAccessibilityTrust().setEnabled(true)) {
        std::fputs("X11CaptureOverlayBenchmark: cannot turn accessibility on\n", stderr);
        return 1;
    }
    atspi_init();

    std::printf("Capture overlay on the X11 desktop, %d triggers per toolkit, program %s\n", triggers,
                program.c_str());
    for (const auto toolkit : {test::TextFieldApp::Toolkit::gtk, test::TextFieldApp::Toolkit::qt}) {
        const bool gtk = toolkit == test::TextFieldApp::Toolkit::gtk;
        if (toolkits != "both" && toolkits != (gtk ? "gtk" : "qt")) {
            continue;
        }
        if (fieldName == "page" && gtk) {
            continue;
        }
        const Figures figures = measure(toolkit, fieldName, program, home.path(), triggers);
        const std::string name = fieldName == "page"
                                     ? "Qt 6 QLineEdit answering as a browser's editable element"
                                 : gtk ? "GTK 3 GtkEntry"
                                       : "Qt 6 QLineEdit";
        std::printf("%s, from the completing key's press:\n", name.c_str());
        printStats("  trigger removed (the field's own report)", figures.removed);
        printStats("  overlay shown (mapped)", figures.shown);
        printStats("  overlay painted (first drawing after the map)", figures.painted);
        printStats("  removed and painted, ours", figures.both);
        printStats("  one AT-SPI round trip, get_caret_offset (baseline)", figures.caretRoundTrip);
        printStats("  one AT-SPI round trip, get_text (baseline)", figures.textRoundTrip);
        const auto ours = bench::SampleStats::of(figures.both);
        const auto trip = bench::SampleStats::of(figures.caretRoundTrip);
        const double goal = 3 * trip.p99 + 10.0;
        std::printf("  trigger taken out through the bus %d times, with Backspaces %d times\n",
                    figures.edited, figures.backspaced);
        std::printf(
            "  missed %d of %d; goal p99 %.2f ms <= 3 round trips (p99 %.2f ms) + 10 ms = %.2f ms: %s\n",
            figures.missed, triggers, ours.p99, trip.p99, goal, ours.p99 <= goal ? "met" : "missed");
    }
    atspi_exit();
    return 0;
}
