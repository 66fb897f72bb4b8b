/*
 * Types text read from a file descriptor into the program's Qt windows, one character per tick of
 * the pace timer. readAvailable runs when the socket notifier fires. It splits the bytes into
 * UTF-8 sequences and queues them, keeping an incomplete tail for the next read. typeNext takes
 * one queued character per tick and sends a press and release to keyTarget. When nothing has
 * focus, keyTarget falls back to the most recent visible window that remember recorded. Once input
 * has ended and the queue has drained, `ended` runs once.
 */
#include "app/views/StdinKeyboard.h"

#include <cerrno>

#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QSocketNotifier>
#include <QWidget>
#include <QWindow>
#include <fmt/format.h>

#include "base/Log.h"

namespace qm {

namespace {

// The length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
std::size_t sequenceLength(unsigned char lead)
{
    // Leads above 0xF4 fall through to the next test and come out as 1. For example, 0xF8 is at
    // least 0xE0 but above 0xEF, so it gives 1.
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead <= 0xEF ? 3 : 1;
    }
    // 0xC0, 0xC1 and continuation bytes 0x80 to 0xBF reach the end and count as single bytes.
    if (lead >= 0xC2) {
        return 2;
    }
    return 1;
}

// Press and release both carry the text, so the target sees one whole keystroke.
void press(QWidget* target, int key, const QString& text)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

}  // namespace

StdinKeyboard::StdinKeyboard(int fd, int keyIntervalMs, std::function<bool()> shouldWait,
                             std::function<void()> ended)
    : fd_(fd), notifier_(new QSocketNotifier(fd, QSocketNotifier::Read, this)),
      shouldWait_(std::move(shouldWait)), ended_(std::move(ended))
{
    pace_.setInterval(keyIntervalMs);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { readAvailable(); });
    connect(&pace_, &QTimer::timeout, this, [this] { typeNext(); });
    // Windows already shown count as having had the keyboard, the one with it last.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Inactive windows are remembered first and the active one last, so the active window ends
        // at the back of keyWindows_, where keyTarget looks first.
        if (window->isVisible() && !window->isActiveWindow()) {
            remember(window);
        }
    }
    remember(QApplication::activeWindow());
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // Only a top-level widget whose window is the newly focused one is remembered. Focus
            // moving to null or to a window with no widget leaves the list unchanged.
            if (focused && window->windowHandle() == focused) {
                remember(window);
                return;
            }
        }
    });
}

StdinKeyboard::~StdinKeyboard() = default;

void StdinKeyboard::readAvailable()
{
    char buffer[4096];
    const ssize_t count = ::read(fd_, buffer, sizeof buffer);
    // Interrupted, or no data yet: the notifier fires again when there is more.
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    // A read of zero means end of input, and a read error ends input too. The notifier is switched
    // off and the timer is started, so typeNext drains the queue and then calls `ended`.
    if (count <= 0) {
        if (count < 0) {
            Log::print(fmt::format("❌ Keyboard input could not be read: {}", std::strerror(errno)));
        }
        notifier_->setEnabled(false);
        inputEnded_ = true;
        if (!pace_.isActive()) {
            pace_.start();
        }
        return;
    }
    pendingBytes_.append(buffer, static_cast<std::size_t>(count));
    std::size_t at = 0;
    while (at < pendingBytes_.size()) {
        const std::size_t length = sequenceLength(static_cast<unsigned char>(pendingBytes_[at]));
        // A sequence cut off by the end of this read waits in pendingBytes_ for the rest. For
        // example, "a" followed by the first two bytes of a three-byte character queues "a" and
        // keeps two bytes.
        if (at + length > pendingBytes_.size()) {
            break;
        }
        characters_.push_back(pendingBytes_.substr(at, length));
        at += length;
    }
    pendingBytes_.erase(0, at);
    if (!pace_.isActive()) {
        pace_.start();
    }
}

void StdinKeyboard::remember(QWidget* window)
{
    // Menus and tooltips close as soon as they lose the keyboard: never given it back.
    if (!window || window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip) {
        return;
    }
    // Removing this window and any destroyed ones before appending keeps each window listed once,
    // at the back as the latest.
    std::erase_if(keyWindows_,
                  [window](const QPointer<QWidget>& known) { return !known || known == window; });
    keyWindows_.emplace_back(window);
}

QWidget* StdinKeyboard::keyTarget()
{
    if (QWidget* focused = QApplication::focusWidget()) {
        return focused;
    }
    if (QWidget* active = QApplication::activeWindow()) {
        return active;
    }
    // The newest window comes first. Raising and activating it gives it the keyboard back.
    for (auto known = keyWindows_.rbegin(); known != keyWindows_.rend(); ++known) {
        QWidget* window = known->data();
        if (!window || !window->isVisible()) {
            continue;
        }
        window->raise();
        window->activateWindow();
        // The offscreen platform ignores activation requests: Qt is told directly.
        if (!window->isActiveWindow()) {
            QApplication::setActiveWindow(window);
        }
        QWidget* focused = QApplication::focusWidget();
        return focused ? focused : window;
    }
    return nullptr;
}

void StdinKeyboard::typeNext()
{
    // The end of input waits as a key would: after the last key, a window it
    // opens (a capture) is still on its way.
    if ((!characters_.empty() || inputEnded_) && shouldWait_ && shouldWait_()) {
        return;
    }
    if (characters_.empty()) {
        pace_.stop();
        if (inputEnded_ && ended_) {
            // Moved out and cleared before the call, so it runs only once even if the call leads
            // back into typeNext.
            auto ended = std::move(ended_);
            ended_ = nullptr;
            ended();
        }
        return;
    }
    const std::string character = std::move(characters_.front());
    characters_.pop_front();
    QWidget* target = keyTarget();
    // The character has already been popped, so with no target it is dropped, not retried.
    if (!target) {
        Log::print(fmt::format("❌ No window has the keyboard; \"{}\" was not typed", character));
        return;
    }
    // A line feed becomes Return with "\r" text and a lone carriage return is skipped, so "\r\n"
    // types one Return.
    if (character == "\n") {
        press(target, Qt::Key_Return, QStringLiteral("\r"));
    } else if (character == "\t") {
        press(target, Qt::Key_Tab, QStringLiteral("\t"));
    } else if (character == "\r") {
        return;
    } else {
        const QString text = QString::fromUtf8(character.data(), static_cast<qsizetype>(character.size()));
        const QChar first = text.isEmpty() ? QChar() : text.front();
        int key = Qt::Key_unknown;
        // Only ASCII letters get a key code: Qt's codes for A to Z are the upper-case code points,
        // so "q" gives 'Q'. A letter such as "é" fails the < 0x80 test and goes as Key_unknown
        // with its text.
        if (first.isLetter() && first.unicode() < 0x80) {
            key = first.toUpper().unicode();
        } else if (first == u' ') {
            key = Qt::Key_Space;
        }
        press(target, key, text);
    }
}

}  // namespace qm
