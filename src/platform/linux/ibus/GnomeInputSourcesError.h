#pragma once

#include <string>

#include "base/PlatformError.h"

namespace qm {

// Why the desktop's input sources were left as they were. The sentence is
// the reason in the person's words ("there is no engine for any of your
// keyboard layouts"), which the privacy pane's alert puts after "could not
// change your input sources:".
class GnomeInputSourcesError : public PlatformError {
public:
    static constexpr const char* kDomain = "GnomeInputSources";

    enum class Code {
        // The desktop has no org.gnome.desktop.input-sources.
        noSetting = 1,
        // None of the person's layouts has an engine of the component.
        noEngine = 2,
        // Their own sources could not be written down first.
        notKept = 3,
        // Their own sources are back, but the copy written down could not
        // be removed.
        notForgotten = 4,
    };

    GnomeInputSourcesError(Code code, std::string sentence)
        : PlatformError(kDomain, static_cast<long>(code), std::move(sentence))
    {
    }

    Code sourcesCode() const { return static_cast<Code>(code()); }
};

}  // namespace qm
