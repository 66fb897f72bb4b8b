#include "platform/qt/display/QtKeyboardHandOff.h"

#include <cstdlib>

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

namespace qm {

namespace {

xcb_connection_t* x11Connection()
{
    auto* application = qGuiApp;
    auto* x11 = application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t inputFocus(xcb_connection_t* connection)
{
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : XCB_NONE;
    std::free(reply);
    return focus;
}

// With the current time, so that no earlier focus change the server knows of
// can make the request void; a window gone meanwhile fails here quietly
// rather than in the toolkit's error log.
bool setInputFocus(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_set_input_focus_checked(connection, XCB_INPUT_FOCUS_PARENT, window,
                                                                  XCB_CURRENT_TIME));
    const bool done = error == nullptr;
    std::free(error);
    return done;
}

}  // namespace

void QtKeyboardHandOff::take(QWidget& window)
{
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        window.activateWindow();
        return;
    }
    const auto own = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t current = inputFocus(connection);
    if (current != own) {
        previous_ = current;
    }
    if (!setInputFocus(connection, own)) {
        window.activateWindow();
    }
}

void QtKeyboardHandOff::retake(QWidget& window)
{
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        window.activateWindow();
        return;
    }
    const auto own = static_cast<xcb_window_t>(window.winId());
    const xcb_window_t current = inputFocus(connection);
    // None and PointerRoot: nobody has it, as while a window goes away.
    const bool nobody = current == XCB_NONE || current == XCB_INPUT_FOCUS_POINTER_ROOT;
    if (current != own && (current == previous_ || nobody)) {
        setInputFocus(connection, own);
    }
}

bool QtKeyboardHandOff::holds(const QWidget& window)
{
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr) {
        return window.isActiveWindow();
    }
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    if (reply == nullptr) {
        // A server that does not answer (gone, as at a logout) says nothing of
        // where the keyboard went: what holds a capture open stays as it is,
        // and the display's loss keeps the capture's line.
        return true;
    }
    const bool holds = reply->focus == static_cast<xcb_window_t>(window.winId());
    std::free(reply);
    return holds;
}

bool QtKeyboardHandOff::asksTheWindowSystem()
{
    return x11Connection() != nullptr;
}

void QtKeyboardHandOff::giveBack(const QWidget& window)
{
    const xcb_window_t previous = previous_;
    previous_ = XCB_NONE;
    xcb_connection_t* connection = x11Connection();
    if (connection == nullptr || previous == XCB_NONE) {
        return;
    }
    if (inputFocus(connection) == static_cast<xcb_window_t>(window.winId())) {
        setInputFocus(connection, previous);
    }
}

}  // namespace qm
