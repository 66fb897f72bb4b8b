#pragma once

#include <memory>

#include "platform/linux/accessibility/AtSpiAccessibility.h"
#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"
#include "platform/linux/accessibility/AtSpiWorker.h"
#include "platform/qt/runtime/QtMainLoop.h"
#include "support/PrivateAccessibilityBus.h"
#include "support/PrivateXSession.h"
#include "support/QtTestApplication.h"

namespace qm::test {

// The desktop these tests reach other applications on: an X server with
// openbox, a session bus that starts the accessibility bus on demand, with
// accessibility turned on, and the one accessibility worker of the process
// (libatspi connects once per process, so the desktop lives until the tests
// end). Each test makes its own AtSpiAccessibility over it.
class AccessibilityBusSession {
public:
    static AccessibilityBusSession& shared()
    {
        static AccessibilityBusSession session;
        return session;
    }

    std::shared_ptr<AtSpiAccessibility> makeAccessibility()
    {
        auto accessibility =
            std::make_shared<AtSpiAccessibility>(loop, worker, [this] { return trust.isProcessTrusted(); });
        accessibility->start();
        return accessibility;
    }

    QApplication& application = qtApplication();
    PrivateXSession x;
    PrivateAccessibilityBus bus;
    AtSpiAccessibilityTrust trust;
    QtMainLoop loop;
    std::shared_ptr<AtSpiWorker> worker;

private:
    AccessibilityBusSession()
    {
        bus.accessibilityAddress();
        trust.setEnabled(true);
        worker = std::make_shared<AtSpiWorker>();
    }
};

}  // namespace qm::test
