#include "knowledge/EntityNode.h"

#include <nlohmann/json.hpp>

#include "base/Json.h"
#include "knowledge/GraphRecordHash.h"
#include "knowledge/GraphValueJson.h"
#include "platform/runtime/Clock.h"

namespace qm {

namespace {

const std::string* textIn(const DatabaseManager::GraphRecord& record, const std::string& key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : std::get_if<std::string>(&found->second);
}

const double* timeIn(const DatabaseManager::GraphRecord& record, const std::string& key)
{
    const auto found = record.find(key);
    return found == record.end() ? nullptr : std::get_if<double>(&found->second);
}

}  // namespace

EntityNode::EntityNode(std::string id, EntityType type, std::string name, Properties properties,
                       double createdAt, double updatedAt)
    : id_(std::move(id)), type_(type), name_(std::move(name)), properties_(std::move(properties)),
      createdAt_(createdAt), updatedAt_(updatedAt)
{
}

EntityNode::EntityNode(std::string id, EntityType type, std::string name, const Clock& clock,
                       Properties properties)
    : EntityNode(std::move(id), type, std::move(name), std::move(properties), clock.now(), clock.now())
{
}

nlohmann::json EntityNode::toJson() const
{
    return GraphValueJson{id_, properties_, createdAt_}.write(
        {{"type", rawValue(type_)}, {"name", name_}, {"updatedAt", updatedAt_}});
}

std::optional<EntityNode> EntityNode::fromJson(const nlohmann::json& object)
{
    auto common = GraphValueJson::read(object);
    const auto type = json::stringAt(object, "type");
    const auto kind = type ? entityTypeFromRawValue(*type) : std::nullopt;
    const auto name = json::stringAt(object, "name");
    const auto updatedAt = json::numberAt(object, "updatedAt");
    if (!common || !kind || !name || !updatedAt) {
        return std::nullopt;
    }
    return EntityNode(std::move(common->id), *kind, *name, std::move(common->properties), common->createdAt,
                      *updatedAt);
}

std::optional<EntityNode> EntityNode::fromRecord(const DatabaseManager::GraphRecord& record)
{
    const std::string* id = textIn(record, "id");
    const std::string* type = textIn(record, "type");
    const std::string* name = textIn(record, "name");
    const double* createdAt = timeIn(record, "created_at");
    const double* updatedAt = timeIn(record, "updated_at");
    const auto properties = record.find("properties");
    if (!id || !type || !name || !createdAt || !updatedAt || properties == record.end()) {
        return std::nullopt;
    }
    const auto* map = std::get_if<DatabaseManager::StringMap>(&properties->second);
    const auto kind = entityTypeFromRawValue(*type);
    if (!map || !kind) {
        return std::nullopt;
    }
    return EntityNode(*id, *kind, *name, *map, *createdAt, *updatedAt);
}

std::size_t EntityNode::hash() const
{
    std::size_t seed = 0;
    graphhash::addText(seed, id_);
    graphhash::addText(seed, rawValue(type_));
    graphhash::addText(seed, name_);
    graphhash::addProperties(seed, properties_);
    graphhash::addTime(seed, createdAt_);
    graphhash::addTime(seed, updatedAt_);
    return seed;
}

}  // namespace qm
