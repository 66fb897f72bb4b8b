#pragma once

#include <functional>

#include <QMetaObject>

#include "platform/display/ApplicationWindows.h"

namespace qm {

// The key window is Qt's active window (a top-level widget; its identity is
// the widget, as QtWindow's). It changes with the application's focus window.
class QtApplicationWindows final : public ApplicationWindows {
public:
    QtApplicationWindows() = default;
    ~QtApplicationWindows() override;
    QtApplicationWindows(const QtApplicationWindows&) = delete;
    QtApplicationWindows& operator=(const QtApplicationWindows&) = delete;

    const void* keyWindow() const override;
    void setKeyWindowChangedHandler(std::function<void()> changed) override;

private:
    QMetaObject::Connection focusWindowChanged_;
};

}  // namespace qm
