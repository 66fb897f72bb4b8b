/*
 * Drives the typist program through a FIFO for commands and a pipe for its replies. The
 * constructor waits for the program to print "ready"; after that, each command writes one line to
 * the FIFO and waits for the line "ok", so every call returns only once its keys were handled.
 */
#include "support/KeyTypist.h"

#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qm::test {

using namespace std::chrono_literals;

KeyTypist::KeyTypist(const std::filesystem::path& typist, const std::vector<std::string>& arguments)
{
    const auto fifo = folder_ / "typist";
    // The FIFO lives in the object's own folder, readable and writable only by its owner.
    if (::mkfifo(fifo.c_str(), 0600) != 0) {
        throw std::runtime_error("no FIFO for the typist");
    }
    // Opened for reading and writing, it opens at once and never reads an end.
    commands_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    int output[2];
    if (::pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("no pipe for the typist");
    }
    std::vector<std::string> argv = {typist.string(), fifo.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The pipe's writing end becomes the typist's standard output. Closing our copy leaves the
    // child as its only writer.
    process_ = ChildProcess(argv, {.stdoutFd = output[1], .keepOpen = {}, .quiet = false});
    ::close(output[1]);
    output_ = output[0];
    // The typist gets 10 s to print "ready".
    if (ChildProcess::readLine(output_, 10s) != "ready") {
        throw std::runtime_error("the typist did not start");
    }
}

KeyTypist::~KeyTypist()
{
    // The typist is stopped before its FIFO and pipe are closed.
    process_.stop();
    if (commands_ >= 0) {
        ::close(commands_);
    }
    if (output_ >= 0) {
        ::close(output_);
    }
}

void KeyTypist::command(const std::string& line)
{
    const std::string text = line + "\n";
    // For type("ab", 5 ms) the line sent is "text 5 ab"; anything other than "ok" within 30 s, or
    // a short write, throws.
    if (::write(commands_, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ChildProcess::readLine(output_, 30s) != "ok") {
        throw std::runtime_error("the typist did not type '" + line + "'");
    }
}

void KeyTypist::type(std::string_view utf8, std::chrono::milliseconds gap)
{
    command("text " + std::to_string(gap.count()) + " " + std::string(utf8));
}

void KeyTypist::tap(std::string_view keysymName)
{
    command("key " + std::string(keysymName));
}

void KeyTypist::chord(std::string_view keysymNames)
{
    command("chord " + std::string(keysymNames));
}

}  // namespace qm::test
