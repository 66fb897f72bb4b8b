/*
 * Turns a failed bus call's GError into an Accessibility error by looking for known phrases in its
 * message, and frees the error.
 */
#include "platform/linux/accessibility/AtSpiError.h"

#include <string_view>
#include <utility>

#include <glib.h>

#include "platform/linux/GLibOwned.h"

namespace qm {

AXError takeAtSpiError(GError*& error)
{
    // `error` is set to null and the GError is owned here, so it is freed on every return and the
    // caller can pass the same variable to its next call.
    const GOwned<GError> owned(std::exchange(error, nullptr));
    if (!owned) {
        return AXError::success;
    }
    const std::string_view message = owned->message ? owned->message : "";
    AXError result = AXError::failure;
    const auto has = [&](std::string_view part) { return message.find(part) != std::string_view::npos; };
    // The checks run in order, so a message that names both a timeout and an unknown object gives
    // cannotComplete. A message with none of the phrases, or with no message at all, gives a plain
    // failure.
    if (has("NoReply") || has("Timeout") || has("timeout") || has("timed out") ||
        has("Did not receive a reply")) {
        result = AXError::cannotComplete;
    } else if (has("UnknownObject") || has("ServiceUnknown") || has("NameHasNoOwner") ||
               has("Disconnected") || has("does not exist") || has("no longer exists")) {
        result = AXError::invalidUIElement;
    } else if (has("UnknownMethod") || has("UnknownInterface") || has("not supported")) {
        result = AXError::attributeUnsupported;
    }
    return result;
}

}  // namespace qm
