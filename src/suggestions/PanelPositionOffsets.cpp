/*
 * Keeps per-app panel offsets in user defaults as one dictionary that maps a bundle id to named
 * coordinates. offsetFor, save and clear each read the whole map, change it and write it all back.
 * read is all-or-nothing: any malformed entry makes it return an empty map, so a later save or
 * clear replaces everything stored with just the new state.
 */
#include "suggestions/PanelPositionOffsets.h"

#include "platform/storage/UserDefaults.h"
#include "suggestions/SuggestionDefaultsKeys.h"

namespace qm {

namespace {

// Both floating and integer numbers are accepted, so a stored 12 reads back as 12.0; any other
// kind makes the caller give up.
std::optional<double> coordinateOf(const DefaultsValue& value)
{
    if (const auto* real = value.get<double>()) {
        return *real;
    }
    if (const auto* whole = value.get<std::int64_t>()) {
        return static_cast<double>(*whole);
    }
    return std::nullopt;
}

}  // namespace

PanelPositionOffsets::PanelPositionOffsets(UserDefaults& defaults) : defaults_(defaults) {}

PanelPositionOffsets::Offsets PanelPositionOffsets::read() const
{
    const auto stored = defaults_.dictionaryForKey(SuggestionDefaultsKeys::perAppPositionOffsets);
    if (!stored) {
        return {};
    }
    Offsets offsets;
    for (const auto& [bundleId, entry] : *stored) {
        const auto* members = entry.get<DefaultsValue::Dictionary>();
        if (!members) {
            return {};
        }
        // The entry is created before its members are read, so an app stored with an empty
        // dictionary still appears, and offsetFor then returns nothing for it.
        auto& parsed = offsets[bundleId];
        for (const auto& [name, value] : *members) {
            const auto coordinate = coordinateOf(value);
            if (!coordinate) {
                return {};
            }
            parsed[name] = *coordinate;
        }
    }
    return offsets;
}

void PanelPositionOffsets::write(const Offsets& offsets)
{
    DefaultsValue::Dictionary stored;
    for (const auto& [bundleId, members] : offsets) {
        DefaultsValue::Dictionary entry;
        for (const auto& [name, coordinate] : members) {
            entry.emplace(name, coordinate);
        }
        stored.emplace(bundleId, std::move(entry));
    }
    defaults_.set(SuggestionDefaultsKeys::perAppPositionOffsets, std::move(stored));
}

std::optional<Point> PanelPositionOffsets::offsetFor(const std::string& bundleId) const
{
    const Offsets offsets = read();
    const auto entry = offsets.find(bundleId);
    if (entry == offsets.end()) {
        return std::nullopt;
    }
    const auto x = entry->second.find("x");
    const auto y = entry->second.find("y");
    // An offset needs both coordinates; one alone gives nothing.
    if (x == entry->second.end() || y == entry->second.end()) {
        return std::nullopt;
    }
    return Point{x->second, y->second};
}

void PanelPositionOffsets::save(const std::string& bundleId, Point offset)
{
    Offsets offsets = read();
    // The app's whole entry is replaced with just x and y, dropping any other names stored under
    // it.
    offsets[bundleId] = {{"x", offset.x}, {"y", offset.y}};
    write(offsets);
}

void PanelPositionOffsets::clear(const std::string& bundleId)
{
    Offsets offsets = read();
    // The map is written back even when the id was absent.
    offsets.erase(bundleId);
    write(offsets);
}

}  // namespace qm
