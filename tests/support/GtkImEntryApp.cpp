/*
 * Starts an entry fixture (GTK 3, GTK 4 or Qt 6) as a child process joined by two pipes: the
 * child's report lines come in on one, and commands go out on the other. The constructor blocks
 * until the child reports "ready". Every waiting method feeds the lines it reads through take,
 * which updates the last text, the focus flag, the preedit and the list of preedits. So one method
 * may consume lines another would have waited for, and the focus flag and preedit list carry over
 * between calls.
 */
#include "support/GtkImEntryApp.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace qm::test {

GtkImEntryApp::GtkImEntryApp(Purpose purpose, const std::string& text, int caret, Toolkit toolkit)
    : text_(text)
{
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("GtkImEntryApp: pipe failed");
    }
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        throw std::runtime_error("GtkImEntryApp: pipe failed");
    }
    ChildProcess::Options options;
    options.stdoutFd = output[1];
    options.stdinFd = input[0];
    const char* purposeName = purpose == Purpose::password   ? "password"
                              : purpose == Purpose::terminal ? "terminal"
                                                             : "normal";
    std::vector<std::string> argv = {toolkit == Toolkit::gtk3   ? QM_GTK_IM_ENTRY_FIXTURE
                                     : toolkit == Toolkit::gtk4 ? QM_GTK4_IM_ENTRY_FIXTURE
                                                                : QM_QT_IM_ENTRY_FIXTURE,
                                     "--purpose",
                                     purposeName,
                                     "--text",
                                     text,
                                     "--caret",
                                     std::to_string(caret)};
    // For qt6 the fixture runs under env with QT_IM_MODULE=ibus set; for qt6TextInput, env -u
    // removes that variable from the child's environment.
    if (toolkit == Toolkit::qt6) {
        argv.insert(argv.begin(), {"/usr/bin/env", "QT_IM_MODULE=ibus"});
    } else if (toolkit == Toolkit::qt6TextInput) {
        argv.insert(argv.begin(), {"/usr/bin/env", "-u", "QT_IM_MODULE"});
    }
    // With QM_TEST_TRACE_DIR set, a GTK entry keeps its Wayland protocol log there.
    if (toolkit != Toolkit::qt6 && toolkit != Toolkit::qt6TextInput &&
        std::getenv("QM_TEST_TRACE_DIR") != nullptr) {
        // The fixture's path becomes $0 and its arguments "$@". exec replaces the shell, so pid()
        // names the entry itself, and $$ gives each entry's log file its own name.
        argv.insert(argv.begin(),
                    {"/bin/sh", "-c",
                     "WAYLAND_DEBUG=client exec \"$0\" \"$@\" 2>>\"$QM_TEST_TRACE_DIR/entry-$$.log\""});
    }
    process_ = ChildProcess(argv, options);
    // The parent's copies of the child's ends are closed, so reading sees end of file once the
    // child's side closes.
    close(output[1]);
    close(input[0]);
    output_ = output[0];
    commands_ = input[1];
    lines_ = LineReader(output_);
    // Lines other than "ready" that come during startup are dropped and never reach take, so text_
    // keeps the constructor's text.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (lines_.next(std::chrono::milliseconds(200)) == "ready") {
            return;
        }
    }
    throw std::runtime_error("GtkImEntryApp: the entry did not take the focus within 30 s");
}

GtkImEntryApp::~GtkImEntryApp()
{
    // The child is stopped before its pipes are closed.
    process_.stop();
    close(output_);
    close(commands_);
}

void GtkImEntryApp::click(int character)
{
    const std::string line = "click " + std::to_string(character) + "\n";
    // A short write counts as failure, just like an error.
    if (write(commands_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
        throw std::runtime_error("GtkImEntryApp: the entry does not read its commands");
    }
}

std::string GtkImEntryApp::waitForText(const std::string& expected, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // If the text already reads `expected`, this returns without reading anything; otherwise each
    // pass reads at most one line within the time left.
    while (text_ != expected) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        take(lines_.next(left));
    }
    return text_;
}

bool GtkImEntryApp::waitForFocus(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!focusCame_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        take(lines_.next(left));
    }
    // Clearing the flag makes the next call wait for a new "focused" line.
    focusCame_ = false;
    return true;
}

void GtkImEntryApp::take(const std::string& line)
{
    if (line.starts_with("changed\t")) {
        // Both "changed\t" and "preedit\t" are 8 characters long, so "changed\thello" yields
        // "hello". Lines matching no prefix are ignored.
        text_ = line.substr(8);
    } else if (line == "focused") {
        focusCame_ = true;
    } else if (line.starts_with("preedit-before-caret\t")) {
        preeditBeforeCaret_ = line.substr(std::string_view("preedit-before-caret\t").size());
    } else if (line.starts_with("preedit\t")) {
        preedit_ = line.substr(8);
        preedits_.push_back(preedit_);
    }
}

std::string GtkImEntryApp::preedit(std::chrono::milliseconds settle)
{
    text(settle);
    return preedit_;
}

std::optional<std::string> GtkImEntryApp::preeditBeforeCaret(const std::string& part,
                                                             std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Counting starts at the current size, so only preedits reported after this call are examined.
    // The before-caret text returned is the last one reported when the match came.
    for (std::size_t seen = preedits_.size();; ++seen) {
        // One line at a time: each preedit is looked at while it is the last.
        while (preedits_.size() == seen) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return std::nullopt;
            }
            take(lines_.next(left));
        }
        if (preedits_.back().find(part) != std::string::npos) {
            return preeditBeforeCaret_;
        }
    }
}

std::vector<std::string> GtkImEntryApp::preeditsShown()
{
    text();
    // Pending lines are read first; the list is then handed over and left empty.
    return std::exchange(preedits_, {});
}

std::string GtkImEntryApp::text(std::chrono::milliseconds settle)
{
    // Reads until next gives an empty line, meaning none came within `settle`. With a settle of 0,
    // only lines already waiting are taken.
    for (std::string line = lines_.next(settle); !line.empty(); line = lines_.next(settle)) {
        take(line);
    }
    return text_;
}

}  // namespace qm::test
