/*
 * Writes a session-bus configuration into its own temporary folder, starts dbus-daemon with it and
 * takes the bus address the daemon prints on a pipe. The constructor returns only once that
 * address is known, so callers can connect at once, and it throws when the pipe cannot be made or
 * no address arrives.
 */
#include "support/PrivateDBusDaemon.h"

#include <chrono>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

namespace qm::test {

PrivateDBusDaemon::PrivateDBusDaemon(const std::optional<std::filesystem::path>& servicesFolder)
{
    const auto config = folder_ / "session.conf";
    std::ofstream file(config);
    file << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
            " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig>\n"
            "  <type>session</type>\n"
            "  <listen>unix:dir="
         << folder_.path().string() << "</listen>\n";
    // Without a service folder the configuration names no servicedir, so no name can be activated
    // on this bus.
    if (servicesFolder) {
        file << "  <servicedir>" << servicesFolder->string() << "</servicedir>\n";
    }
    file << "  <policy context=\"default\">\n"
            "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
            "    <allow eavesdrop=\"true\"/>\n"
            "    <allow own=\"*\"/>\n"
            "  </policy>\n"
            "</busconfig>\n";
    file.close();
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0) {
        throw std::runtime_error("PrivateDBusDaemon: pipe failed");
    }
    ChildProcess::Options options;
    options.stdoutFd = pipeFds[1];
    daemon_ = ChildProcess(
        {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, options);
    // Closing the parent's write end lets the pipe reach end of file if the daemon exits without
    // printing an address.
    close(pipeFds[1]);
    address_ = ChildProcess::readLine(pipeFds[0], std::chrono::seconds(5));
    close(pipeFds[0]);
    if (address_.empty()) {
        throw std::runtime_error("PrivateDBusDaemon: dbus-daemon printed no address within 5 s");
    }
}

}  // namespace qm::test
