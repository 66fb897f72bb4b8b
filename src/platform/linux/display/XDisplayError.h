#pragma once

#include <string>

#include "base/PlatformError.h"

namespace qm {

// An X server this program cannot work with: none at the address given, one
// without an extension a component needs, or one whose answers a component
// cannot set itself up from (the keyboard's keymap unreadable). The sentence
// says which, for the log line of the caller that goes on without it.
class XDisplayError : public PlatformError {
public:
    static constexpr const char* kDomain = "XDisplay";

    enum class Code { noDisplay = 1, missingExtension = 2, unusable = 3 };

    XDisplayError(Code code, std::string sentence)
        : PlatformError(kDomain, static_cast<long>(code), std::move(sentence))
    {
    }

    Code displayCode() const { return static_cast<Code>(code()); }
};

}  // namespace qm
