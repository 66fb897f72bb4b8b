#pragma once

#include <cstdint>
#include <string>

#include "platform/accessibility/AXError.h"

typedef char gchar;

namespace qm {

class AXValue;

// Strings as the bus hands them over and as Accessibility gives them back.
namespace AtSpiStrings {

// Takes ownership of a string libatspi allocated; null reads as empty.
std::string take(gchar* text);
// An empty string is no value.
AXError optional(std::string text, AXValue& value);
// What a password field shows for `count` characters.
std::string bullets(std::int64_t count);

}  // namespace AtSpiStrings

}  // namespace qm
