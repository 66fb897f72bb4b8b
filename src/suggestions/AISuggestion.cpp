/*
 * Converts an AISuggestion to and from a flat JSON object with eight keys. fromJson requires every
 * key to be present with a usable value and throws AIDecodingError naming the first bad key, so a
 * partly valid object never yields a suggestion.
 */
#include "suggestions/AISuggestion.h"

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/Json.h"
#include "suggestions/AIDecodingError.h"

namespace qm {

namespace {

[[noreturn]] void failMissingKey(std::string_view key)
{
    // The same message serves whether the key is absent or its value cannot be used, so callers
    // cannot tell the two apart.
    throw AIDecodingError("No valid value for the key \"" + std::string(key) + "\".");
}

std::string requiredString(const nlohmann::json& object, std::string_view key)
{
    auto value = json::stringAt(object, key);
    if (!value) {
        failMissingKey(key);
    }
    return std::move(*value);
}

}  // namespace

nlohmann::json AISuggestion::toJson() const
{
    // The id is written in its string form, which is the form Uuid::fromString reads back in
    // fromJson.
    return nlohmann::json{{"id", id.string()},
                          {"text", text},
                          {"provider", provider},
                          {"model", model},
                          {"originalPrompt", originalPrompt},
                          {"actionType", actionType},
                          {"timestamp", timestamp},
                          {"estimatedTokens", estimatedTokens}};
}

AISuggestion AISuggestion::fromJson(const nlohmann::json& object)
{
    if (!object.is_object()) {
        throw AIDecodingError("Expected to decode a suggestion object but found another type.");
    }
    // An id that is present but does not parse as a UUID is reported exactly like a missing id.
    const auto id = Uuid::fromString(requiredString(object, "id"));
    if (!id) {
        failMissingKey("id");
    }
    AISuggestion suggestion;
    suggestion.id = *id;
    suggestion.text = requiredString(object, "text");
    suggestion.provider = requiredString(object, "provider");
    suggestion.model = requiredString(object, "model");
    suggestion.originalPrompt = requiredString(object, "originalPrompt");
    suggestion.actionType = requiredString(object, "actionType");
    // The timestamp accepts whatever json::numberAt yields, while estimatedTokens below accepts
    // only what json::integerAt yields.
    const auto timestamp = json::numberAt(object, "timestamp");
    if (!timestamp) {
        failMissingKey("timestamp");
    }
    suggestion.timestamp = *timestamp;
    const auto tokens = json::integerAt(object, "estimatedTokens");
    if (!tokens) {
        failMissingKey("estimatedTokens");
    }
    suggestion.estimatedTokens = *tokens;
    return suggestion;
}

}  // namespace qm
