/*
 * Ends the process when the X display is lost, reached three ways: end() called directly,
 * takeQtMessage() when Qt's message handler passes Qt's broken-connection line, and atExit() when
 * the process exits while Qt's XCB connection reports an error. The file-scope pointer `armed`
 * links these static entry points to the live instance: the constructor sets it and the destructor
 * clears it. end() runs `keep` once on the main thread, logs one line, flushes stdio and calls
 * _exit(0).
 */
#include "platform/qt/display/DisplayLoss.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

#include <QGuiApplication>
#include <QString>
#include <fmt/format.h>

#include <xcb/xcb.h>

#include "base/Log.h"

namespace qm {

namespace {

// Atomic because the static entry points may run on another thread than the one that sets it (exit
// handlers run on whichever thread calls exit).
std::atomic<DisplayLoss*> armed{nullptr};

bool qtConnectionBroken()
{
    auto* application = qGuiApp;
    auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    // True only on Qt's X11 platform, with a connection that xcb reports as errored; with no
    // application or another platform a normal exit passes untouched.
    return x11 && x11->connection() && xcb_connection_has_error(x11->connection()) != 0;
}

}  // namespace

DisplayLoss::DisplayLoss(std::function<std::string()> keep)
    : keep_(std::move(keep)), mainThread_(std::this_thread::get_id())
{
    // Also when Qt's exit comes without the line this program knows (another
    // Qt version's wording): registered after Qt's own exit handlers, this
    // one runs before them.
    static const bool registered = std::atexit(atExit) == 0;
    (void)registered;
    armed.store(this);
}

DisplayLoss::~DisplayLoss()
{
    armed.store(nullptr);
}

void DisplayLoss::end()
{
    // ending_ is set before keep_ runs, so a call from inside keep_ returns here; calls off the
    // main thread return with no effect.
    if (ending_ || std::this_thread::get_id() != mainThread_) {
        return;
    }
    ending_ = true;
    // Appended right after "quitting", so keep_ supplies its own leading punctuation.
    const std::string kept = keep_ ? keep_() : std::string();
    Log::print(fmt::format(
        "⚠️ Quillmarker: the display is gone (its X server closed the connection); quitting{}", kept));
    // _exit skips the stdio flush that exit does, so every output stream is flushed here.
    std::fflush(nullptr);
    _exit(0);
}

bool DisplayLoss::takeQtMessage(const QString& message)
{
    if (!message.startsWith(QStringLiteral("The X11 connection broke"))) {
        return false;
    }
    if (DisplayLoss* loss = armed.load()) {
        loss->end();
    }
    // Returns true even when nothing is armed or the call came off the main thread, so Qt's line
    // is swallowed either way.
    return true;
}

void DisplayLoss::atExit()
{
    DisplayLoss* loss = armed.load();
    if (loss && qtConnectionBroken()) {
        loss->end();
    }
}

}  // namespace qm
