/*
 * Reads and writes the three keys that every graph value's keyed form shares, leaving other
 * members to the value.
 */
#include "knowledge/GraphValueJson.h"

#include <nlohmann/json.hpp>

#include "base/Json.h"

namespace qm {

std::optional<GraphValueJson> GraphValueJson::read(const nlohmann::json& object)
{
    auto id = json::stringAt(object, "id");
    auto properties = json::stringMapAt(object, "properties");
    const auto createdAt = json::numberAt(object, "createdAt");
    // One missing or mistyped key rejects the whole object.
    if (!id || !properties || !createdAt) {
        return std::nullopt;
    }
    return GraphValueJson{std::move(*id), std::move(*properties), *createdAt};
}

nlohmann::json GraphValueJson::write(nlohmann::json members) const
{
    // These overwrite any members of the same names already in `members`.
    members["id"] = id;
    members["properties"] = properties;
    members["createdAt"] = createdAt;
    return members;
}

}  // namespace qm
