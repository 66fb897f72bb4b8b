#pragma once

namespace qm {

// What an application's text offsets count over the accessibility bus: GTK
// and Firefox count code points, as the protocol says; Qt passes its UTF-16
// indices through unchanged.
enum class AtSpiOffsetUnit { codePoint, utf16 };

}  // namespace qm
