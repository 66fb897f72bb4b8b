#pragma once

#include <functional>

namespace qm {

// This program's windows as a whole.
class ApplicationWindows {
public:
    virtual ~ApplicationWindows() = default;

    // The identity of the window of this program that is key now, whether or
    // not anything registered it (an alert, a menu); nullptr when none is.
    // Main thread.
    virtual const void* keyWindow() const = 0;

    // `changed` runs on the main thread each time keyWindow() may have
    // changed: the application-wide counterpart of the windows' own key
    // notifications, heard even where a window's notification is not. One
    // handler at a time; an empty one removes it. Main thread.
    virtual void setKeyWindowChangedHandler(std::function<void()> changed) = 0;
};

}  // namespace qm
