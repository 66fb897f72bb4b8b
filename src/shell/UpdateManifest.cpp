/*
 * Turns a JSON object into an UpdateManifest and back again. fromJson reads version, build,
 * minimumSystemVersion, dmgURL, sha256 and releaseNotes in that order, and throws a PlatformError
 * at the first bad field. A key that is absent or null gives the missing-data error, and a value
 * of the wrong type gives the wrong-format error. encoded writes the same six keys, in the same
 * order, as compact JSON.
 */
#include "shell/UpdateManifest.h"

#include <nlohmann/json.hpp>

#include "base/Json.h"
#include "base/PlatformError.h"

namespace qm {

namespace {

constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";
constexpr long kCoderReadCorruptError = 4864;
constexpr long kCoderValueNotFoundError = 4865;

PlatformError missingDataError()
{
    return PlatformError(kCocoaErrorDomain, kCoderValueNotFoundError,
                         "The data couldn’t be read because it is missing.");
}

PlatformError wrongFormat()
{
    return PlatformError(kCocoaErrorDomain, kCoderReadCorruptError,
                         "The data couldn’t be read because it isn’t in the correct format.");
}

// A key holding null counts as absent, so {"version": null} gives the missing-data error rather
// than a format error. The returned reference points into `document`.
const nlohmann::json& member(const nlohmann::json& document, const char* key)
{
    const auto found = document.find(key);
    if (found == document.end() || found->is_null()) {
        throw missingDataError();
    }
    return *found;
}

// No conversion is tried, so a version given as the number 3 is rejected as a wrong format.
std::string stringMember(const nlohmann::json& document, const char* key)
{
    const auto& value = member(document, key);
    if (!value.is_string()) {
        throw wrongFormat();
    }
    return value.get<std::string>();
}

}  // namespace

UpdateManifest UpdateManifest::fromJson(const nlohmann::json& document)
{
    // Fields are checked one after another, so the first failing field decides the error. A
    // document with no "version" and a bad "build" reports missing data.
    if (!document.is_object()) {
        throw wrongFormat();
    }
    UpdateManifest manifest;
    manifest.version = stringMember(document, "version");
    // Called only for its throw: an absent or null build reports missing data, not the wrong
    // format that an empty integerAt result gives below.
    member(document, "build");
    const auto build = json::integerAt(document, "build");
    if (!build) {
        throw wrongFormat();
    }
    manifest.build = *build;
    manifest.minimumSystemVersion = stringMember(document, "minimumSystemVersion");
    manifest.dmgURL = stringMember(document, "dmgURL");
    manifest.sha256 = stringMember(document, "sha256");
    const auto& notes = member(document, "releaseNotes");
    if (!notes.is_array()) {
        throw wrongFormat();
    }
    // One non-string note rejects the whole manifest, and an empty array gives no notes.
    for (const auto& line : notes) {
        if (!line.is_string()) {
            throw wrongFormat();
        }
        manifest.releaseNotes.push_back(line.get<std::string>());
    }
    return manifest;
}

std::string UpdateManifest::encoded() const
{
    // An ordered object keeps the keys in the order written.
    nlohmann::ordered_json ordered;
    ordered["version"] = version;
    ordered["build"] = build;
    ordered["minimumSystemVersion"] = minimumSystemVersion;
    ordered["dmgURL"] = dmgURL;
    ordered["sha256"] = sha256;
    ordered["releaseNotes"] = releaseNotes;
    // An indent of -1 puts everything on one line with no added whitespace. The replace handler
    // writes U+FFFD for invalid UTF-8 instead of throwing.
    return ordered.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace qm
