#include "support/HeadlessGnomeShell.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gio.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>
// Last: its macros clash with the names above.
#include <X11/Xlib.h>

#include "support/LineReader.h"
#include "support/ShellCommand.h"

namespace qm::test {

namespace {

using namespace std::chrono_literals;

constexpr const char* remoteDesktop = "org.gnome.Mutter.RemoteDesktop";

// A D-Bus call on the shell's session bus; throws with the error's text.
GVariant* call(GDBusConnection* bus, const char* name, const char* path, const char* interface,
               const char* method, GVariant* parameters)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus, name, path, interface, method, parameters, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
    if (reply == nullptr) {
        const std::string message = std::string(method) + ": " + error->message;
        g_error_free(error);
        throw std::runtime_error(message);
    }
    return reply;
}

void callAndForget(GDBusConnection* bus, const char* name, const char* path, const char* interface,
                   const char* method, GVariant* parameters)
{
    g_variant_unref(call(bus, name, path, interface, method, parameters));
}

bool hasOwner(GDBusConnection* bus, const char* name)
{
    GVariant* reply = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "NameHasOwner", g_variant_new("(s)", name));
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

// IBUS_ADDRESS and IBUS_DAEMON_PID from the daemon's address file for a Wayland display.
std::optional<std::pair<std::string, pid_t>> ibusAddress()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::path(config) / "ibus" / "bus";
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (!entry.path().filename().string().ends_with("-unix-wayland-0")) {
            continue;
        }
        std::ifstream file(entry.path());
        std::string line;
        std::string address;
        pid_t pid = 0;
        while (std::getline(file, line)) {
            if (line.starts_with("IBUS_ADDRESS=")) {
                address = line.substr(13);
            } else if (line.starts_with("IBUS_DAEMON_PID=")) {
                pid = static_cast<pid_t>(std::atoi(line.c_str() + 16));
            }
        }
        if (!address.empty() && pid > 0) {
            return std::make_pair(address, pid);
        }
    }
    return std::nullopt;
}

// The name of the global engine of the input method daemon at `address`;
// throws while it has none or does not answer yet.
std::string globalEngine(const std::string& address)
{
    GError* error = nullptr;
    GDBusConnection* ibus = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (ibus == nullptr) {
        const std::string message = error->message;
        g_error_free(error);
        throw std::runtime_error(message);
    }
    std::string name;
    try {
        GVariant* reply =
            call(ibus, "org.freedesktop.IBus", "/org/freedesktop/IBus", "org.freedesktop.DBus.Properties",
                 "Get", g_variant_new("(ss)", "org.freedesktop.IBus", "GlobalEngine"));
        // The engine's description as IBus serializes it, in variants:
        // its type's name, its attachments, then its name.
        GVariant* value = g_variant_ref(reply);
        while (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT) ||
               g_variant_is_of_type(value, G_VARIANT_TYPE("(v)"))) {
            GVariant* inner = g_variant_get_child_value(value, 0);
            g_variant_unref(value);
            value = inner;
        }
        if (g_variant_is_container(value) && g_variant_n_children(value) > 2) {
            GVariant* field = g_variant_get_child_value(value, 2);
            if (g_variant_is_of_type(field, G_VARIANT_TYPE_STRING)) {
                name = g_variant_get_string(field, nullptr);
            }
            g_variant_unref(field);
        }
        g_variant_unref(value);
        g_variant_unref(reply);
    } catch (const std::runtime_error&) {
        g_object_unref(ibus);
        throw;
    }
    g_object_unref(ibus);
    return name;
}

// Whether the input method daemon `pid` was started to serve X clients too.
bool servesX(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/cmdline");
    std::string argument;
    while (std::getline(file, argument, '\0')) {
        if (argument == "--xim") {
            return true;
        }
    }
    return false;
}

// The processes `pid` started that still run.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream file(task.path() / "children");
        for (pid_t child = 0; file >> child;) {
            children.push_back(child);
        }
    }
    return children;
}

}  // namespace

bool HeadlessGnomeShell::installed()
{
    return access("/usr/bin/gnome-shell", X_OK) == 0;
}

HeadlessGnomeShell::HeadlessGnomeShell(const std::filesystem::path& componentFolder)
    : HeadlessGnomeShell(componentFolder, Options{})
{
}

HeadlessGnomeShell::HeadlessGnomeShell(const std::filesystem::path& componentFolder, Options options)
    : options_(options)
{
    for (const char* name : {"XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "DBUS_SYSTEM_BUS_ADDRESS",
                             "WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "GDK_BACKEND", "IBUS_ADDRESS",
                             "IBUS_COMPONENT_PATH", "GSETTINGS_BACKEND"}) {
        const char* value = std::getenv(name);
        saved_.push_back({name, value != nullptr ? std::optional<std::string>(value) : std::nullopt});
    }
    for (const char* name :
         {"DISPLAY", "XAUTHORITY", "WAYLAND_DISPLAY", "IBUS_ADDRESS", "GSETTINGS_BACKEND"}) {
        unsetenv(name);
    }
    setenv("IBUS_COMPONENT_PATH", componentFolder.c_str(), 1);
    systemBus_.emplace();
    setenv("DBUS_SYSTEM_BUS_ADDRESS", systemBus_->address().c_str(), 1);
    // Now and then (about one start in seven on a loaded machine, and twice
    // in a row once with another shell starting beside it) the shell stalls
    // in its start and never shows its overview: it is started again.
    constexpr int attempts = 3;
    for (int attempt = 1;; ++attempt) {
        try {
            launch(attempt, attempt == 1 ? 45s : 90s);
            return;
        } catch (const std::runtime_error& failure) {
            const std::string message = std::string(failure.what()) + "\n" + log();
            stopShell();
            if (attempt == attempts) {
                shutDown();
                throw std::runtime_error(message);
            }
        }
    }
}

void HeadlessGnomeShell::launch(int attempt, std::chrono::milliseconds startTimeout)
{
    // A runtime folder of each start's own: a shell stopped leaves its display's lock.
    const auto runtime = folder_ / ("runtime" + std::to_string(attempt));
    std::filesystem::create_directory(runtime);
    chmod(runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // An address left by an earlier shell of this test process.
    std::filesystem::remove_all(std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "ibus" / "bus");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("IBUS_ADDRESS");
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("HeadlessGnomeShell: pipe failed");
    }
    ChildProcess::Options options;
    options.stdoutFd = output[1];
    const std::string script = std::string("printf '%s\\n%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" \"$$\"; "
                                           "exec gnome-shell --headless --wayland ") +
                               (options_.xwayland ? "" : "--no-x11 ") +
                               "--virtual-monitor 1280x800 >/dev/null 2>\"$1\"";
    session_ = ChildProcess(
        {"dbus-run-session", "--", "sh", "-c", script, "sh", (folder_ / "shell.log").string()}, options);
    close(output[1]);
    LineReader lines(output[0]);
    const std::string address = lines.next(10s);
    const std::string pid = lines.next(10s);
    close(output[0]);
    if (address.empty() || pid.empty()) {
        throw std::runtime_error("HeadlessGnomeShell: dbus-run-session did not start");
    }
    shellPid_ = static_cast<pid_t>(std::atoi(pid.c_str()));
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus_ == nullptr) {
        g_error_free(error);
        throw std::runtime_error("HeadlessGnomeShell: cannot connect to the session bus");
    }
    waitUntil("the shell's overview", startTimeout, [this] {
        return hasOwner(bus_, "org.gnome.Shell") && hasOwner(bus_, remoteDesktop) && overviewActive();
    });
    setenv("WAYLAND_DISPLAY", "wayland-0", 1);
    setenv("GDK_BACKEND", "wayland", 1);
    if (options_.xwayland) {
        useXWayland(runtime);
    }
    waitUntil("the input method daemon", 30s, [] { return ibusAddress().has_value(); });
    if (options_.xwayland) {
        // When the shell sees its X server start it starts the input method
        // daemon again, in place of the first, to serve X clients too: a
        // client of the first one would then talk to nobody. A server
        // started with the shell itself may come before the shell listens,
        // and then the first daemon stays.
        try {
            waitUntil("the input method daemon for X clients", 10s, [] {
                const auto ibus = ibusAddress();
                return ibus && servesX(ibus->second);
            });
        } catch (const std::runtime_error&) {
        }
    }
    const auto ibus = ibusAddress();
    setenv("IBUS_ADDRESS", ibus->first.c_str(), 1);
    ibusPid_ = ibus->second;

    GVariant* created =
        call(bus_, remoteDesktop, "/org/gnome/Mutter/RemoteDesktop", remoteDesktop, "CreateSession", nullptr);
    const gchar* path = nullptr;
    g_variant_get(created, "(&o)", &path);
    remoteSession_ = path;
    g_variant_unref(created);
    callAndForget(bus_, remoteDesktop, remoteSession_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                  "Start", nullptr);
    // The shell takes screenshots only for the names it trusts.
    callAndForget(bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                  "RequestName", g_variant_new("(su)", "org.gnome.Screenshot", 0u));
    // A key the test holds down is not repeated.
    setting("org.gnome.desktop.peripherals.keyboard", "repeat", "false");
    // It starts in the overview: one Escape leaves it.
    tapKeysym(XKB_KEY_Escape);
    waitUntil("the overview to close", 30s, [this] { return !overviewActive(); });
}

void HeadlessGnomeShell::useXWayland(const std::filesystem::path& runtime)
{
    // The shell names its X display in its log, and keeps the server's
    // cookie in its runtime folder.
    std::string display;
    waitUntil("the XWayland display", 30s, [&] {
        const std::string text = log();
        const std::string marker = "Using public X11 display ";
        const auto at = text.find(marker);
        if (at == std::string::npos) {
            return false;
        }
        const auto start = at + marker.size();
        display = text.substr(start, text.find_first_of(", \n", start) - start);
        return true;
    });
    std::optional<std::filesystem::path> cookie;
    waitUntil("the XWayland cookie", 30s, [&] {
        for (const auto& entry : std::filesystem::directory_iterator(runtime)) {
            if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth.")) {
                cookie = entry.path();
            }
        }
        return cookie.has_value();
    });
    setenv("DISPLAY", display.c_str(), 1);
    setenv("XAUTHORITY", cookie->c_str(), 1);
    // The shell starts its X server for the first X client, and may close it
    // again after the last: one stays connected while the shell runs.
    x11_ = XOpenDisplay(display.c_str());
    if (x11_ == nullptr) {
        throw std::runtime_error("HeadlessGnomeShell: the XWayland display does not answer");
    }
}

HeadlessGnomeShell::~HeadlessGnomeShell()
{
    shutDown();
}

void HeadlessGnomeShell::shutDown()
{
    stopShell();
    systemBus_.reset();
    restoreEnvironment();
}

void HeadlessGnomeShell::stopShell()
{
    if (x11_ != nullptr) {
        XCloseDisplay(x11_);
        x11_ = nullptr;
    }
    if (bus_ != nullptr) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
        bus_ = nullptr;
    }
    // dbus-run-session ends with the shell, and its bus with it. A shell
    // that stalled in its start has a child stuck between fork and exec (it
    // runs script in the child) and ignores SIGTERM: both are killed.
    if (shellPid_ > 0) {
        const std::vector<pid_t> children = childrenOf(shellPid_);
        for (const int signal : {SIGTERM, SIGKILL}) {
            kill(shellPid_, signal);
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (session_.running() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(20ms);
            }
            if (!session_.running()) {
                break;
            }
        }
        for (const pid_t child : children) {
            kill(child, SIGKILL);
        }
        shellPid_ = 0;
    }
    session_.stop();
    if (ibusPid_ > 0) {
        kill(ibusPid_, SIGTERM);
        ibusPid_ = 0;
    }
}

void HeadlessGnomeShell::replaceInputMethodDaemon(const std::string& inputSource)
{
    std::ifstream environ("/proc/" + std::to_string(ibusPid_) + "/environ");
    std::string line = "exec env -i";
    for (std::string entry; std::getline(environ, entry, '\0');) {
        std::string quoted;
        for (const char c : entry) {
            quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        }
        line += " '" + quoted + "'";
    }
    line += " ibus-daemon --panel disable --replace --daemonize";
    const pid_t first = ibusPid_;
    command(line);
    waitUntil("the input method daemon started again", 30s, [first] {
        const auto ibus = ibusAddress();
        return ibus && ibus->second != first;
    });
    const auto ibus = ibusAddress();
    if (std::getenv("IBUS_ADDRESS") != nullptr) {
        setenv("IBUS_ADDRESS", ibus->first.c_str(), 1);
    }
    ibusPid_ = ibus->second;
    // The shell sets its input source on the new daemon once its panel and
    // its list of engines are up there, a few round trips after it made its
    // own input context there.
    waitUntil("input source set on the new input method daemon", 30s,
              [&] { return globalEngine(ibus->first) == inputSource; });
}

void HeadlessGnomeShell::restoreEnvironment()
{
    for (const auto& [name, value] : saved_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
    saved_.clear();
}

bool HeadlessGnomeShell::overviewActive()
{
    GVariant* reply = call(bus_, "org.gnome.Shell", "/org/gnome/Shell", "org.freedesktop.DBus.Properties",
                           "Get", g_variant_new("(ss)", "org.gnome.Shell", "OverviewActive"));
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    const bool active = g_variant_get_boolean(value);
    g_variant_unref(value);
    g_variant_unref(reply);
    return active;
}

void HeadlessGnomeShell::waitUntil(const std::string& what, std::chrono::milliseconds timeout,
                                   const std::function<bool()>& state)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        try {
            if (state()) {
                return;
            }
        } catch (const std::runtime_error&) {
            // Not there yet (a name without owner, a property not yet served).
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("HeadlessGnomeShell: no " + what + " within " +
                                     std::to_string(timeout.count()) + " ms");
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::string HeadlessGnomeShell::currentEngine() const
{
    const auto ibus = ibusAddress();
    if (!ibus) {
        return {};
    }
    try {
        return globalEngine(ibus->first);
    } catch (const std::runtime_error&) {
        return {};
    }
}

void HeadlessGnomeShell::setInputSources(const std::vector<std::string>& engines)
{
    std::string sources = "[";
    for (const auto& engine : engines) {
        sources += (sources.size() > 1 ? ", " : "") + std::string("('ibus', '") + engine + "')";
    }
    sources += "]";
    setting("org.gnome.desktop.input-sources", "sources", sources);
}

void HeadlessGnomeShell::setting(const std::string& schema, const std::string& key, const std::string& value)
{
    ChildProcess running({"gsettings", "set", schema, key, value}, ChildProcess::Options{});
    waitUntil("gsettings", 10s, [&running] { return !running.running(); });
}

void HeadlessGnomeShell::pressKeysym(std::uint32_t keysym, bool down)
{
    callAndForget(bus_, remoteDesktop, remoteSession_.c_str(), "org.gnome.Mutter.RemoteDesktop.Session",
                  "NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, down ? TRUE : FALSE));
}

void HeadlessGnomeShell::tapKeysym(std::uint32_t keysym)
{
    pressKeysym(keysym, true);
    pressKeysym(keysym, false);
}

void HeadlessGnomeShell::type(std::u32string_view text)
{
    for (const char32_t c : text) {
        tapKeysym(c == U'\n' ? XKB_KEY_Return : xkb_utf32_to_keysym(c));
    }
}

HeadlessGnomeShell::Image HeadlessGnomeShell::screenshot(int x, int y, int width, int height,
                                                         const std::filesystem::path& png)
{
    GVariant* reply =
        call(bus_, "org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot",
             "ScreenshotArea", g_variant_new("(iiiibs)", x, y, width, height, FALSE, png.c_str()));
    g_variant_unref(reply);
    GError* error = nullptr;
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(png.c_str(), &error);
    if (pixbuf == nullptr) {
        g_error_free(error);
        throw std::runtime_error("HeadlessGnomeShell: the screenshot cannot be read");
    }
    Image image;
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guchar* data = gdk_pixbuf_read_pixels(pixbuf);
    for (int row = 0; row < image.height; ++row) {
        for (int column = 0; column < image.width; ++column) {
            const guchar* p = data + row * stride + column * channels;
            image.pixels.push_back(static_cast<std::uint32_t>(p[0]) << 24 |
                                   static_cast<std::uint32_t>(p[1]) << 16 |
                                   static_cast<std::uint32_t>(p[2]) << 8 | (channels == 4 ? p[3] : 0xFFu));
        }
    }
    g_object_unref(pixbuf);
    return image;
}

std::string HeadlessGnomeShell::log() const
{
    std::ifstream file(folder_ / "shell.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

}  // namespace qm::test
