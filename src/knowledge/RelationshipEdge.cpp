/*
 * Builds, serializes and hashes one edge of the graph. The constructor that takes a clock
 * delegates to the other with clock.now() as the creation time. toJson writes the id, properties
 * and time through GraphValueJson and adds the three edge texts; fromJson reads the same keys
 * back. hash folds in every field that equality compares.
 */
#include "knowledge/RelationshipEdge.h"

#include <nlohmann/json.hpp>

#include "base/Json.h"
#include "knowledge/GraphRecordHash.h"
#include "knowledge/GraphValueJson.h"
#include "platform/runtime/Clock.h"

namespace qm {

RelationshipEdge::RelationshipEdge(std::string id, std::string source, std::string target,
                                   std::string relationship, Properties properties, double createdAt)
    : id_(std::move(id)), source_(std::move(source)), target_(std::move(target)),
      relationship_(std::move(relationship)), properties_(std::move(properties)), createdAt_(createdAt)
{
}

RelationshipEdge::RelationshipEdge(std::string id, std::string source, std::string target,
                                   std::string relationship, const Clock& clock, Properties properties)
    : RelationshipEdge(std::move(id), std::move(source), std::move(target), std::move(relationship),
                       std::move(properties), clock.now())
{
}

nlohmann::json RelationshipEdge::toJson() const
{
    // The edge's own keys are passed as extras beside the common id, properties and creation time.
    return GraphValueJson{id_, properties_, createdAt_}.write(
        {{"source", source_}, {"target", target_}, {"relationship", relationship_}});
}

std::optional<RelationshipEdge> RelationshipEdge::fromJson(const nlohmann::json& object)
{
    auto common = GraphValueJson::read(object);
    const auto source = json::stringAt(object, "source");
    const auto target = json::stringAt(object, "target");
    const auto relationship = json::stringAt(object, "relationship");
    // Any one missing or mistyped key, common or edge-specific, rejects the whole object.
    if (!common || !source || !target || !relationship) {
        return std::nullopt;
    }
    return RelationshipEdge(std::move(common->id), *source, *target, *relationship,
                            std::move(common->properties), common->createdAt);
}

std::size_t RelationshipEdge::hash() const
{
    // Fields are folded in a fixed order, so two equal edges always give the same seed.
    std::size_t seed = 0;
    graphhash::addText(seed, id_);
    graphhash::addText(seed, source_);
    graphhash::addText(seed, target_);
    graphhash::addText(seed, relationship_);
    graphhash::addProperties(seed, properties_);
    graphhash::addTime(seed, createdAt_);
    return seed;
}

}  // namespace qm
