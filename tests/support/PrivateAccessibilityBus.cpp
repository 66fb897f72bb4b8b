/*
 * Sets up a private session bus whose only service file starts at-spi-bus-launcher, and points the
 * environment at it. Each variable goes through set, which records the earlier value so the
 * destructor can undo the changes in reverse order after the daemon stops. accessibilityAddress
 * shells out to dbus-send, which finds the bus through that environment, to trigger the activation
 * and read the address.
 */
#include "support/PrivateAccessibilityBus.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>

namespace qm::test {
namespace {

// Returns the command's whole standard output, or an empty string when popen fails.
std::string run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

}  // namespace

PrivateAccessibilityBus::PrivateAccessibilityBus()
{
    const auto services = folder_ / "services";
    const auto runtime = folder_ / "runtime";
    std::filesystem::create_directories(services);
    std::filesystem::create_directories(runtime);
    // Only the owner may enter the runtime folder, the mode the XDG base directory rules ask of
    // it.
    chmod(runtime.c_str(), 0700);
    // The desktop's own service file would also name a systemd unit; a test
    // bus activates the launcher directly.
    std::ofstream(services / "org.a11y.Bus.service")
        << "[D-BUS Service]\nName=org.a11y.Bus\nExec=/usr/libexec/at-spi-bus-launcher\n";
    set("XDG_RUNTIME_DIR", runtime.string());
    set("GSETTINGS_BACKEND", "memory");
    // The variables above are set before the daemon starts.
    daemon_.emplace(services);
    address_ = daemon_->address();
    set("DBUS_SESSION_BUS_ADDRESS", address_);
}

PrivateAccessibilityBus::~PrivateAccessibilityBus()
{
    // The launcher and the registry leave with their bus when the session bus goes.
    daemon_.reset();
    // Going newest first means a name set twice ends with the value it had before the first set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        if (it->value) {
            setenv(it->name.c_str(), it->value->c_str(), 1);
        } else {
            unsetenv(it->name.c_str());
        }
    }
}

void PrivateAccessibilityBus::set(const std::string& name, const std::string& value)
{
    const char* before = std::getenv(name.c_str());
    saved_.push_back({name, before ? std::optional<std::string>(before) : std::nullopt});
    setenv(name.c_str(), value.c_str(), 1);
}

std::string PrivateAccessibilityBus::accessibilityAddress() const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::string reply = run("dbus-send --session --print-reply=literal --dest=org.a11y.Bus /org/a11y/bus "
                                "org.a11y.Bus.GetAddress 2>/dev/null");
        // An empty or blank reply means the bus has not answered yet, so it is asked again after
        // 50 ms; otherwise the address is returned without surrounding spaces and line feeds.
        const auto start = reply.find_first_not_of(" \n");
        if (start != std::string::npos) {
            const auto end = reply.find_last_not_of(" \n");
            return reply.substr(start, end - start + 1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    throw std::runtime_error("PrivateAccessibilityBus: the accessibility bus did not start within 10 s");
}

}  // namespace qm::test
