/*
 * Starts Firefox on the Wayland desktop the environment names, with a fresh profile and a page
 * whose fields report every change to a fake HTTP server, and reads those reports back as the
 * fields' values. The constructor makes a temporary folder owned by the runtime folder's owner. It
 * writes the preferences and the page into it, with the server's address put in front of the page
 * as SERVER, then starts Firefox and waits until the page reports it loaded. told() keeps the
 * highest-numbered report for a field, and waitForValue() polls it. The destructor stops Firefox
 * and removes the folder.
 */
#include "fcitx5/FirefoxPage.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/Fcitx5SessionEnvironment.h"
#include "support/SlowerBuild.h"

namespace qm::test {

namespace {

using namespace std::chrono_literals;

// Each change goes out as GET /<n>/<name>?<value, URI-encoded>, numbered:
// the requests may reach the server out of order.
constexpr std::string_view firefoxPageHtml = R"html(<!DOCTYPE html>
<meta charset="utf-8"><title>page</title>
<script>
let told = 0;
function tell(name, value) {
  fetch(SERVER + "/" + (++told) + "/" + name + "?" + encodeURIComponent(value), {mode: "no-cors"}).catch(() => {});
}
</script>
<body onload="tell('loaded', '')">
<input id="text" autofocus oninput="tell('text', this.value)" style="font-size: 20px; width: 600px">
<input id="password" type="password" oninput="tell('password', this.value)" style="font-size: 20px">
</body>
)html";

// Preferences that keep a fresh profile from opening anything but the page.
constexpr std::string_view firefoxPagePreferences =
    R"prefs(user_pref("browser.shell.checkDefaultBrowser", false);
user_pref("browser.startup.homepage_override.mstone", "ignore");
user_pref("browser.aboutwelcome.enabled", false);
user_pref("datareporting.policy.dataSubmissionEnabled", false);
user_pref("toolkit.telemetry.reportingpolicy.firstRun", false);
user_pref("browser.sessionstore.resume_from_crash", false);
user_pref("browser.tabs.warnOnClose", false);
)prefs";

// Undoes percent-escapes alone: each "%XY" becomes the byte with hex value XY, so "a%20b" gives "a
// b". A '%' with fewer than two characters after it is copied as it stands.
std::string firefoxPageDecoded(std::string_view encoded)
{
    std::string out;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] == '%' && i + 2 < encoded.size()) {
            out += static_cast<char>(std::strtol(std::string(encoded.substr(i + 1, 2)).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += encoded[i];
        }
    }
    return out;
}

// A folder of `owner`'s, readable by all.
std::filesystem::path firefoxPageFolder(uid_t owner, gid_t group)
{
    // mkdtemp fills in the XXXXXX in place, so pattern then names the folder it made. The chown
    // hands the folder to the user Firefox may run as, and 0755 lets that user enter it.
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-firefox-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr || ::chown(pattern.c_str(), owner, group) != 0 ||
        ::chmod(pattern.c_str(), 0755) != 0) {
        throw std::runtime_error("no folder for Firefox");
    }
    return pattern;
}

}  // namespace

bool FirefoxPage::installed()
{
    return Fcitx5SessionEnvironment::installed("firefox-esr");
}

FirefoxPage::FirefoxPage() : server_(100000)
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const char* display = std::getenv("WAYLAND_DISPLAY");
    struct stat runtimeOwner {};
    if (runtime == nullptr || display == nullptr || ::stat(runtime, &runtimeOwner) != 0) {
        throw std::runtime_error("no Wayland desktop for Firefox");
    }
    // Only when the test runs as root and another user owns the runtime folder does Firefox run as
    // that user, through setpriv.
    const bool asOwner = ::geteuid() == 0 && runtimeOwner.st_uid != 0;
    folder_ = firefoxPageFolder(runtimeOwner.st_uid, runtimeOwner.st_gid);
    // Firefox writes into both its profile and its home, so they belong to the same user it runs
    // as.
    for (const char* name : {"profile", "home"}) {
        std::filesystem::create_directory(folder_ / name);
        if (::chown((folder_ / name).c_str(), runtimeOwner.st_uid, runtimeOwner.st_gid) != 0) {
            throw std::runtime_error("Firefox's folders are not its user's");
        }
    }
    std::ofstream(folder_ / "profile/user.js") << firefoxPagePreferences;
    // SERVER comes in its own script ahead of the page's, so tell() can read it on every call.
    std::ofstream(folder_ / "page.html")
        << "<script>const SERVER = \"" << server_.baseURL() << "\";</script>\n"
        << firefoxPageHtml;
    ::chmod((folder_ / "page.html").c_str(), 0644);

    std::vector<std::string> argv;
    if (asOwner) {
        argv = {"setpriv",
                "--reuid",
                std::to_string(runtimeOwner.st_uid),
                "--regid",
                std::to_string(runtimeOwner.st_gid),
                "--clear-groups"};
    }
    // env -i clears the environment, so Firefox sees only these variables. --no-remote and
    // --new-instance keep it from handing the page to a Firefox that is already running.
    const std::vector<std::string> firefox = {"env",
                                              "-i",
                                              "PATH=/usr/bin:/bin",
                                              "HOME=" + (folder_ / "home").string(),
                                              std::string("XDG_RUNTIME_DIR=") + runtime,
                                              std::string("WAYLAND_DISPLAY=") + display,
                                              "MOZ_ENABLE_WAYLAND=1",
                                              "firefox-esr",
                                              "--no-remote",
                                              "--new-instance",
                                              "--profile",
                                              (folder_ / "profile").string(),
                                              "file://" + (folder_ / "page.html").string()};
    argv.insert(argv.end(), firefox.begin(), firefox.end());
    firefox_ = ChildProcess(argv);
    // A first start of a profile takes seconds more on a loaded machine.
    for (const auto until = std::chrono::steady_clock::now() + 60s * kSlowerBuild; !told("loaded");) {
        if (std::chrono::steady_clock::now() >= until || !firefox_.running()) {
            // A constructor that throws gets no destructor call, so this path stops Firefox and
            // removes the folder itself.
            firefox_.stop();
            std::error_code ignored;
            std::filesystem::remove_all(folder_, ignored);
            throw std::runtime_error("Firefox did not show its page");
        }
        std::this_thread::sleep_for(50ms);
    }
}

FirefoxPage::~FirefoxPage()
{
    firefox_.stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

std::string FirefoxPage::waitForValue(Field field, const std::string& expected,
                                      std::chrono::milliseconds timeout) const
{
    const std::string name = field == Field::text ? "text" : "password";
    for (const auto until = std::chrono::steady_clock::now() + timeout * kSlowerBuild;;) {
        // A field the page never reported on reads as "", so expecting "" succeeds at once.
        const std::string value = told(name).value_or("");
        if (value == expected || std::chrono::steady_clock::now() >= until) {
            return value;
        }
        std::this_thread::sleep_for(20ms);
    }
}

std::optional<std::string> FirefoxPage::told(const std::string& name) const
{
    std::optional<std::string> value;
    // Requests may arrive out of order, so only a higher number replaces the value. The page
    // starts counting at 1, so a latest of 0 takes the first report.
    long latest = 0;
    for (const FakeHttpServer::Request& request : server_.requests()) {
        // "/<n>/<name>"
        const std::size_t slash = request.path.find('/', 1);
        if (slash == std::string::npos || request.path.substr(slash + 1) != name) {
            continue;
        }
        // strtol starts after the leading '/' and stops at the second slash, giving 3 for
        // "/3/text".
        const long number = std::strtol(request.path.c_str() + 1, nullptr, 10);
        if (number <= latest) {
            continue;
        }
        latest = number;
        // The value is read from the target after its '?', since the path is compared whole
        // against the name. A target with no '?' yields "".
        const std::size_t query = request.target.find('?');
        value = firefoxPageDecoded(query == std::string::npos
                                       ? std::string_view()
                                       : std::string_view(request.target).substr(query + 1));
    }
    return value;
}

}  // namespace qm::test
