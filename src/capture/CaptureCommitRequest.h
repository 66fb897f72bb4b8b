#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "targets/CaptureTarget.h"
#include "targets/PickerOption.h"

namespace qm {

// What a commit takes from the open capture when Return is pressed.
struct CaptureCommitRequest {
    std::shared_ptr<CaptureTarget> target;
    std::string text;
    std::optional<PickerOption> option;
    // The capture the line was typed in: only that one may be closed by this commit.
    std::uint64_t session = 0;
};

}  // namespace qm
