#pragma once

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qm {

// The keys that the keyed form of every graph value (node or edge) has:
// "id", "properties" (an object of texts) and "createdAt" (a number). Each
// value adds its own keys to the same object.
struct GraphValueJson {
    std::string id;
    std::map<std::string, std::string> properties;
    double createdAt = 0;

    // Nothing unless all three keys are there with their types; other keys
    // are left to the value.
    static std::optional<GraphValueJson> read(const nlohmann::json& object);
    // An object of the three keys and the value's own `members` (an object).
    nlohmann::json write(nlohmann::json members) const;
};

}  // namespace qm
