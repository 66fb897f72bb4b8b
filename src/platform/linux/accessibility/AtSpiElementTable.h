#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include <atspi/atspi.h>

#include "platform/linux/GLibOwned.h"
#include "platform/linux/accessibility/AtSpiOffsetUnit.h"

namespace qm {

// The accessibility bus's objects behind the tokens of AXUIElement values:
// one token per object while its application is on the bus, so that two
// reads of the same field give equal elements. Also what is learnt once per
// application: its process id and the unit its text offsets count in.
// Worker thread only.
class AtSpiElementTable {
public:
    static constexpr std::uint64_t systemWideToken = 1;
    static bool isApplicationToken(std::uint64_t token) { return (token & applicationBit) != 0; }
    static std::uint64_t applicationToken(std::int32_t pid)
    {
        return applicationBit | static_cast<std::uint32_t>(pid);
    }

    AtSpiElementTable() = default;
    AtSpiElementTable(const AtSpiElementTable&) = delete;
    AtSpiElementTable& operator=(const AtSpiElementTable&) = delete;

    // The token of `accessible` (a reference is kept), 0 for null.
    std::uint64_t tokenOf(AtspiAccessible* accessible);
    // The object of an element token; null when there is none.
    AtspiAccessible* accessibleOf(std::uint64_t token) const;

    // The process of the application `accessible` belongs to; 0 when the bus
    // cannot say.
    std::int32_t pidOf(AtspiAccessible* accessible);

    // The application object of process `pid`, found among the desktop's
    // children; null when no such application is on the bus.
    AtspiAccessible* applicationOf(std::int32_t pid);

    std::optional<AtSpiOffsetUnit> knownUnit(AtspiAccessible* accessible) const;
    void learnUnit(AtspiAccessible* accessible, AtSpiOffsetUnit unit);
    // Qt counts UTF-16 units; every other toolkit code points.
    std::optional<AtSpiOffsetUnit> toolkitUnit(AtspiAccessible* accessible);

private:
    static constexpr std::uint64_t applicationBit = 1ULL << 63;
    // Past this many objects, those of applications that quit are let go;
    // their tokens then name no element.
    static constexpr std::size_t pruneAbove = 4096;
    void prune();
    struct Application {
        std::int32_t pid = 0;
        std::optional<AtSpiOffsetUnit> unit;
        std::optional<AtSpiOffsetUnit> toolkitUnit;
        bool toolkitAsked = false;
    };
    static std::string busName(AtspiAccessible* accessible);

    std::unordered_map<AtspiAccessible*, std::uint64_t> tokens_;
    // The table's own reference to each object.
    std::unordered_map<std::uint64_t, GObjectRef<AtspiAccessible>> objects_;
    std::unordered_map<std::string, Application> applications_;
    std::unordered_map<std::int32_t, std::uint64_t> applicationTokens_;
    std::uint64_t next_ = 2;
};

}  // namespace qm
