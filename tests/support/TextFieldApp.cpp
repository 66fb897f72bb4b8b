/*
 * Starts a GTK or Qt fixture window as a child process, with one pipe carrying commands to it (its
 * read end kept open in the child and named by number after --commands) and another carrying its
 * standard output back. Every output line read, whether while waiting for the start's "ready", a
 * command's "ok" or a field's text, goes through remember, which keeps the latest text each field
 * reported. So reports that arrive before an "ok" are never lost to a later waitForText. quit
 * closes the command pipe, stops the process and closes the output, and the destructor calls it.
 */
#include "support/TextFieldApp.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace qm::test {

TextFieldApp::TextFieldApp(Toolkit toolkit, bool joinsBusWhenReady)
{
    int commandPipe[2];
    int outputPipe[2];
    if (pipe2(commandPipe, O_CLOEXEC) != 0 || pipe2(outputPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("TextFieldApp: pipe failed");
    }
    ChildProcess::Options options;
    options.stdoutFd = outputPipe[1];
    // The read end survives into the child even though the pipe is close-on-exec; every other
    // descriptor of both pipes stays out of it.
    options.keepOpen = {commandPipe[0]};
    const std::string fd = std::to_string(commandPipe[0]);
    if (toolkit == Toolkit::gtk) {
        std::vector<std::string> arguments{QM_GTK_TEXT_FIXTURE, "--commands", fd};
        if (joinsBusWhenReady) {
            arguments.emplace_back("--join-bus-when-ready");
        }
        process_ = ChildProcess(arguments, options);
    } else {
        // The test process itself runs Qt offscreen; the fixture is a real X client.
        process_ = ChildProcess({"/usr/bin/env", "QT_QPA_PLATFORM=xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                                 "QT_ACCESSIBILITY=1", QM_QT_TEXT_FIXTURE, "--commands", fd},
                                options);
    }
    // The parent drops the child's ends, so that when the fixture ends, and with it the last
    // writer of the output pipe, reading that pipe sees its end.
    close(commandPipe[0]);
    close(outputPipe[1]);
    commands_ = commandPipe[1];
    output_ = outputPipe[0];
    lines_ = LineReader(output_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        // Lines other than "ready" (early change reports) are still remembered, and an empty line
        // only means 200 ms passed with nothing.
        if (nextLine(std::chrono::milliseconds(200)) == "ready") {
            return;
        }
    }
    throw std::runtime_error("TextFieldApp: the fixture window did not become ready within 15 s");
}

TextFieldApp::~TextFieldApp()
{
    quit();
}

void TextFieldApp::quit()
{
    // Each descriptor is set to -1 once closed, so a quit after an earlier one only stops the
    // process again.
    if (commands_ >= 0) {
        close(commands_);
        commands_ = -1;
    }
    process_.stop();
    if (output_ >= 0) {
        close(output_);
        output_ = -1;
    }
}

std::string TextFieldApp::nextLine(std::chrono::milliseconds timeout)
{
    std::string line = lines_.next(timeout);
    remember(line);
    return line;
}

void TextFieldApp::remember(const std::string& line)
{
    // A report reads "changed <field>\t<text>": "changed view\tab" gives field "view" (from offset
    // 8, the length of "changed ", up to the tab) and text "ab".
    if (!line.starts_with("changed ")) {
        return;
    }
    const auto tab = line.find('\t');
    if (tab == std::string::npos) {
        return;
    }
    const std::string field = line.substr(8, tab - 8);
    std::string text = line.substr(tab + 1);
    if (field == "entry") {
        entryText_ = std::move(text);
    } else if (field == "password") {
        passwordText_ = std::move(text);
    } else {
        texts_[field] = std::move(text);
    }
}

void TextFieldApp::command(const std::string& line)
{
    const std::string withEnd = line + "\n";
    // A partial write counts as a failure, as does an error.
    if (write(commands_, withEnd.data(), withEnd.size()) != static_cast<ssize_t>(withEnd.size())) {
        throw std::runtime_error("TextFieldApp: cannot send '" + line + "'");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        // Change reports read while waiting for "ok" update the remembered texts.
        if (nextLine(std::chrono::milliseconds(100)) == "ok") {
            return;
        }
    }
    throw std::runtime_error("TextFieldApp: no answer to '" + line + "' within 5 s");
}

std::string TextFieldApp::lastText(const std::string& field) const
{
    if (field == "entry") {
        return entryText_;
    }
    if (field == "password") {
        return passwordText_;
    }
    const auto found = texts_.find(field);
    // A field that never reported gives an empty string.
    return found == texts_.end() ? std::string() : found->second;
}

std::string TextFieldApp::waitForText(const std::string& field, const std::string& expected,
                                      std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Each pass reads at most one line, waiting up to 20 ms for it, and only a "changed" line for
    // this field moves it towards `expected`.
    while (lastText(field) != expected && std::chrono::steady_clock::now() < deadline) {
        nextLine(std::chrono::milliseconds(20));
    }
    return lastText(field);
}

void TextFieldApp::freeze()
{
    kill(process_.pid(), SIGSTOP);
}

void TextFieldApp::thaw()
{
    kill(process_.pid(), SIGCONT);
}

}  // namespace qm::test
