#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qm {

// Reads one secret-store item: the bytes under (service, key), or nothing. The
// composition root passes KeychainHelper::load.
using SecretLoader =
    std::function<std::optional<std::string>(std::string_view service, std::string_view key)>;

// Where a person puts the secret under (service, key) for the loader to find
// it (the secret-store file, KeychainHelper::fileFor); nothing when it has no
// place.
using SecretPlace = std::function<std::optional<std::string>(std::string_view service, std::string_view key)>;

}  // namespace qm
