/*
 * Turns libatspi's strings into std::string and values. take frees its source, optional reports an
 * empty string as noValue, and bullets builds a password mask.
 */
#include "platform/linux/accessibility/AtSpiStrings.h"

#include <glib.h>

#include "platform/accessibility/AXValue.h"
#include "platform/linux/GLibOwned.h"

namespace qm::AtSpiStrings {

std::string take(gchar* text)
{
    const GOwned<char> owned(text);
    return owned ? owned.get() : "";
}

AXError optional(std::string text, AXValue& value)
{
    if (text.empty()) {
        return AXError::noValue;
    }
    value = AXValue::string(std::move(text));
    return AXError::success;
}

std::string bullets(std::int64_t count)
{
    std::string result;
    for (std::int64_t i = 0; i < count; ++i) {
        // Each bullet is three UTF-8 bytes; a count of zero or less gives an empty string.
        result += "\u2022";
    }
    return result;
}

}  // namespace qm::AtSpiStrings
