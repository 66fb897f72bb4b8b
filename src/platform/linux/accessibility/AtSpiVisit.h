#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include <atspi/atspi.h>

#include "platform/linux/accessibility/AtSpiOffsetUnit.h"

namespace qm {

// What one visit to the worker (Accessibility::runTogether) already heard
// from applications, so that the calls it makes one after another ask each
// question once: an element's role, and a text element's text as last read
// (with the unit its application counts in). A text is forgotten as soon as
// anything is written to its application; a read of a field's value always
// asks again. Lives on the worker's stack for one visit and is reached from
// there only; outside a visit there is none and every call asks.
class AtSpiVisit {
public:
    struct Text {
        std::u16string text;
        AtSpiOffsetUnit unit = AtSpiOffsetUnit::codePoint;
        bool padded = false;
    };

    AtSpiVisit();
    ~AtSpiVisit();
    AtSpiVisit(const AtSpiVisit&) = delete;
    AtSpiVisit& operator=(const AtSpiVisit&) = delete;

    // The visit under way on this thread, or null.
    static AtSpiVisit* current();

    // The element's role: asked of its application once per visit.
    static AtspiRole roleOf(AtspiAccessible* accessible, GError** error);

    const Text* text(AtspiAccessible* accessible) const;
    void keepText(AtspiAccessible* accessible, Text text);
    // Something was written: no text read before it holds any more.
    void forgetTexts() { texts_.clear(); }

private:
    AtSpiVisit* outer_;
    std::unordered_map<AtspiAccessible*, AtspiRole> roles_;
    std::unordered_map<AtspiAccessible*, Text> texts_;
};

}  // namespace qm
