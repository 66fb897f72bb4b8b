// The accessibility worker where libatspi's bus has gone away: a desktop
// session that ended under the process, or a test's bus stopped. libatspi
// keeps its connection for the whole process, and a worker started later
// finds none to take over.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <atspi/atspi.h>
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include "platform/linux/accessibility/AtSpiWorker.h"
#include "support/PrivateDBusDaemon.h"
#include "support/ScopedEnvironment.h"

namespace qm {
namespace {

using namespace std::chrono_literals;

// libatspi's connection, as it stands now: none once its bus cannot be reached.
bool atspiReachesItsBus()
{
    DBusConnection* bus = atspi_get_a11y_bus();
    if (bus == nullptr) {
        return false;
    }
    // Reads what came, the bus's hanging up included, within 10 ms.
    dbus_connection_read_write(bus, 10);
    return dbus_connection_get_is_connected(bus);
}

// What went wrong, or nothing once a worker started after the bus went away
// ran its task.
const char* workerRunsAfterTheBusWentAway()
{
    std::optional<test::PrivateDBusDaemon> daemon(std::in_place);
    test::ScopedEnvironment address("AT_SPI_BUS_ADDRESS", daemon->address());
    // libatspi keeps one connection while it stays up: an earlier test's is
    // let go, as its bus going away would, for the next to reach this bus.
    if (DBusConnection* earlier = atspi_get_a11y_bus()) {
        dbus_connection_close(earlier);
    }
    {
        AtSpiWorker first;
        bool ran = false;
        if (!first.run([&] { ran = atspi_get_a11y_bus() != nullptr; }, 5s) || !ran) {
            return "libatspi did not reach the test's bus";
        }
    }
    daemon.reset();
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (atspiReachesItsBus() && std::chrono::steady_clock::now() < until) {
    }
    if (atspi_get_a11y_bus() != nullptr) {
        return "libatspi still holds a connection to the stopped bus";
    }
    AtSpiWorker later;
    bool ran = false;
    if (!later.run([&] { ran = true; }, 5s) || !ran) {
        return "the worker started after the bus went away ran nothing";
    }
    return nullptr;
}

TEST(AtSpiWorkerTest, StartsAndRunsItsTasksAfterTheAccessibilityBusWentAway)
{
    // libatspi's connection belongs to the whole process: the bus goes away
    // in a child, so that the tests after this one keep theirs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const char* why = workerRunsAfterTheBusWentAway();
            if (why != nullptr) {
                std::fputs(why, stderr);
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace qm
