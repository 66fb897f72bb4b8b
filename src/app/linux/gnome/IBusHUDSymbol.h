#pragma once

#include <string>
#include <string_view>

namespace qm {

// The character that stands for a HUD's symbol in the input method's popup,
// which draws text alone: the same family of symbol as the HUD window draws
// on other desktops (HUDView::resolvedImageName), so that a failure never
// shows a tick.
class IBusHUDSymbol {
public:
    IBusHUDSymbol() = delete;

    // Nothing for a symbol of no known family.
    static std::string glyph(std::string_view symbolName);
};

}  // namespace qm
