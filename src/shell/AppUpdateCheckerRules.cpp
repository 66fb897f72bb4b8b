// The release manifest's rules: acceptance, the image address, versions and
// what is shown of a release.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstring>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <unicode/uchar.h>

#include "base/CharacterBreaks.h"
#include "base/FileDescriptor.h"
#include "base/Json.h"
#include "base/Sha256.h"
#include "base/Text.h"
#include "platform/runtime/MainBundle.h"
#include "shell/AppUpdateChecker.h"
#include "shell/UpdateError.h"

namespace qm {

namespace {

// Value of one hex digit of either case, or -1; c | 0x20 maps 'A'–'F' onto 'a'–'f'.
int hexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
        return (c | 0x20) - 'a' + 10;
    }
    return -1;
}

// An absolute address split into the parts the image's rules look at: the
// scheme and host as written, any port, the path percent-decoded. Nothing for
// a relative address, a blank or unprintable character, or a port that is not
// a number. The HTTP library's parser is not used: reading a manifest would
// load it and all it brings into this process for good.
std::optional<Url> splitAddress(std::string_view text)
{
    // Any space or control byte refuses the whole address. So does a missing "://", or a scheme
    // that is empty, does not start with a letter, or holds characters other than letters, digits,
    // '+', '-' and '.'.
    const bool printable = std::all_of(
        text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x20 && c != 0x7f; });
    const auto colon = text.find("://");
    if (!printable || colon == std::string_view::npos || colon == 0 ||
        !std::isalpha(static_cast<unsigned char>(text.front())) ||
        !std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(colon), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        })) {
        return std::nullopt;
    }
    Url url;
    url.text = std::string(text);
    url.scheme = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 3);
    const auto pathStart = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, pathStart);
    rest = pathStart == std::string_view::npos ? std::string_view() : rest.substr(pathStart);
    // Anything up to the last '@' is dropped from the host.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        authority.remove_prefix(at + 1);
    }
    // "[::1]:8080": the port follows the bracket of an IPv6 host.
    const auto bracket = authority.rfind(']');
    const auto portColon = authority.rfind(':');
    if (portColon != std::string_view::npos && (bracket == std::string_view::npos || portColon > bracket)) {
        const std::string_view digits = authority.substr(portColon + 1);
        authority = authority.substr(0, portColon);
        if (!digits.empty()) {
            int port = 0;
            const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
            if (error != std::errc() || end != digits.data() + digits.size() || port > 65535) {
                return std::nullopt;
            }
            url.port = port;
        }
    }
    url.host = std::string(authority);
    const std::string_view path = rest.substr(0, rest.find_first_of("?#"));
    // Escapes decode only with two hex digits after '%': "/a%20b" becomes "/a b", while "%4G" is
    // copied as written.
    for (std::size_t i = 0; i < path.size(); ++i) {
        const int high = path[i] == '%' && i + 2 < path.size() ? hexValue(path[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(path[i + 2]) : -1;
        if (low >= 0) {
            url.path.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            url.path.push_back(path[i]);
        }
    }
    // An address with no path gets "/".
    if (url.path.empty()) {
        url.path = "/";
    }
    return url;
}

bool isHexDigest(std::string_view text)
{
    // Exactly 64 hex digits, either case.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// A whole decimal integer within the signed 64-bit range: an optional sign,
// then ASCII digits only.
std::optional<std::int64_t> wholeNumber(std::string_view text)
{
    // std::from_chars takes no '+', so one is stripped here, and "+-5" is refused rather than read
    // as negative. Values outside the 64-bit range and trailing text such as "4 2" give nothing.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && text.front() == '-') {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The characters of `piece` whose first code point has a numeric type, in order.
std::string numericCharacters(std::string_view piece)
{
    const std::u16string utf16 = text::toUtf16(piece);
    text::CharacterBreaks breaks(utf16);
    std::u16string kept;
    // Steps by grapheme cluster and keeps a whole cluster when its first code point has a numeric
    // type: "2rc3" keeps "23".
    for (std::size_t start = 0; start < utf16.size();) {
        const std::size_t end = breaks.following(start);
        UChar32 first = 0;
        std::size_t at = start;
        U16_NEXT(utf16.data(), at, end, first);
        if (u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE) {
            kept.append(utf16, start, end - start);
        }
        start = end;
    }
    return text::toUtf8(kept);
}

// Carries the POSIX code and strerror's text along with the path.
PlatformError readError(const std::filesystem::path& file, int code)
{
    return PlatformError(
        "NSPOSIXErrorDomain", code,
        fmt::format("The file “{}” couldn’t be read: {}.", file.string(), std::strerror(code)));
}

}  // namespace

AppUpdateChecker::UpdateManifest AppUpdateChecker::decodeManifest(std::string_view body,
                                                                  std::string_view manifestURL)
{
    // Unparsable JSON throws a PlatformError; reading the fields is left to
    // UpdateManifest::fromJson.
    const auto document = json::parse(body);
    if (!document) {
        throw PlatformError("NSCocoaErrorDomain", 3840,
                            "The data couldn’t be read because it isn’t in the correct format.");
    }
    UpdateManifest manifest = UpdateManifest::fromJson(*document);
    const auto version = parseVersion(manifest.version);
    // A version whose components are all zero, such as "0.0" or "", is refused. So are a build
    // below 1, an image address failing validDownloadURL and a digest that is not 64 hex digits;
    // any one throws invalidManifest.
    const bool accepted =
        !manifest.version.empty() && manifest.build >= 1 &&
        std::any_of(version.begin(), version.end(), [](std::int64_t component) { return component > 0; }) &&
        validDownloadURL(manifest.dmgURL, manifestURL) && isHexDigest(manifest.sha256);
    if (!accepted) {
        throw UpdateError::invalidManifest();
    }
    return manifest;
}

std::optional<Url> AppUpdateChecker::validDownloadURL(std::string_view text, std::string_view manifestURL)
{
    const auto origin = splitAddress(manifestURL);
    auto url = splitAddress(text);
    // Scheme and host are compared exactly as written, so the image must come from the manifest's
    // own host. A manifest address that does not split refuses every image. The extension check
    // ignores case, so ".DMG" passes.
    if (!origin || !url || url->scheme != origin->scheme || url->host.empty() || url->host != origin->host ||
        text::lowercased(url->pathExtension()) != "dmg") {
        return std::nullopt;
    }
    return url;
}

std::vector<std::int64_t> AppUpdateChecker::parseVersion(std::string_view text)
{
    // "v1.2rc3" gives [1, 23]. "1..2" gives [1, 2] because empty pieces are skipped, and a piece
    // with no numerals gives 0.
    std::string trimmed = text::trimmed(text);
    if (!trimmed.empty() && (trimmed.front() == 'v' || trimmed.front() == 'V')) {
        trimmed.erase(0, 1);
    }
    std::vector<std::int64_t> components;
    std::string_view rest = trimmed;
    while (!rest.empty()) {
        const auto dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        if (piece.empty()) {
            continue;
        }
        const std::string digits = numericCharacters(piece);
        // Only ASCII digits read as a number; other numerals and overflow give 0.
        const bool ascii =
            std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
        components.push_back(ascii ? wholeNumber(digits).value_or(0) : 0);
    }
    return components;
}

bool AppUpdateChecker::isVersion(const std::vector<std::int64_t>& version,
                                 const std::vector<std::int64_t>& newerThan)
{
    // The shorter list is padded with zeros: [1, 10] is newer than [1, 9], while [1, 2] against
    // [1, 2, 0] is equal and gives false.
    const std::size_t length = std::max(version.size(), newerThan.size());
    for (std::size_t index = 0; index < length; ++index) {
        const std::int64_t mine = index < version.size() ? version[index] : 0;
        const std::int64_t theirs = index < newerThan.size() ? newerThan[index] : 0;
        if (mine != theirs) {
            return mine > theirs;
        }
    }
    return false;
}

bool AppUpdateChecker::describesUpdate(const UpdateManifest& manifest, std::string_view currentVersion,
                                       std::int64_t currentBuild)
{
    // A manifest of 1.3 is an update over 1.2 whatever the builds; 1.2 build 7 over 1.2 build 5 is
    // one too.
    const auto remote = parseVersion(manifest.version);
    const auto local = parseVersion(currentVersion);
    // The build breaks a tie only between identical lists: 1.2 and 1.2.0 are
    // equal in the order, yet neither's build decides over the other.
    return isVersion(remote, local) || (remote == local && currentBuild < manifest.build);
}

std::string AppUpdateChecker::versionIn(const DefaultsValue::Dictionary& info)
{
    // A missing or non-string entry gives "0".
    const auto found = info.find("CFBundleShortVersionString");
    if (found != info.end()) {
        if (const auto* text = found->second.get<std::string>()) {
            return *text;
        }
    }
    return "0";
}

std::int64_t AppUpdateChecker::buildIn(const DefaultsValue::Dictionary& info)
{
    const auto found = info.find("CFBundleVersion");
    if (found != info.end()) {
        if (const auto* text = found->second.get<std::string>()) {
            // A build string that is not a whole decimal number counts as 0.
            return wholeNumber(*text).value_or(0);
        }
    }
    return 0;
}

std::string AppUpdateChecker::currentVersion()
{
    // Both read the running bundle's info dictionary on each call.
    return versionIn(MainBundle::infoDictionary());
}

std::int64_t AppUpdateChecker::currentBuild()
{
    return buildIn(MainBundle::infoDictionary());
}

std::string AppUpdateChecker::preparedNotes(const std::vector<std::string>& releaseNotes)
{
    std::string joined;
    // Notes are joined with newlines. [""] joins to empty and gets the fallback text, while two
    // empty notes give "\n" and are kept.
    for (std::size_t index = 0; index < releaseNotes.size(); ++index) {
        if (index > 0) {
            joined += '\n';
        }
        joined += releaseNotes[index];
    }
    if (joined.empty()) {
        return fmt::format("Download the latest build from {}.", updateHost());
    }
    // Length is counted in grapheme clusters, and a cut adds one "…" past kMaximumNoteCharacters.
    if (text::graphemeCount(joined) <= kMaximumNoteCharacters) {
        return joined;
    }
    return text::truncateGraphemes(joined, kMaximumNoteCharacters) + "…";
}

std::string AppUpdateChecker::imageFileName(std::string_view version)
{
    std::string component(version);
    // Slashes, backslashes, ':' and NUL become '-', then leading dots go: "../1.2" becomes
    // "..-1.2", then "-1.2", so the name ends in "--1.2.dmg".
    std::replace_if(
        component.begin(), component.end(),
        [](char c) { return c == '/' || c == '\\' || c == ':' || c == '\0'; }, '-');
    component.erase(0, component.find_first_not_of('.'));
    return "Quillmarker-" + component + ".dmg";
}

std::string AppUpdateChecker::sha256(const std::filesystem::path& file)
{
    // O_CLOEXEC keeps the descriptor from passing to a child process.
    const file::FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!descriptor.isOpen()) {
        throw readError(file, errno);
    }
    struct stat status {};
    if (::fstat(descriptor.get(), &status) != 0) {
        throw readError(file, errno);
    }
    // Anything but a regular file, such as a directory, fails with EINVAL.
    if (!S_ISREG(status.st_mode)) {
        throw readError(file, EINVAL);
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    // An empty file is hashed without mapping, since mmap refuses a zero length.
    if (size == 0) {
        return Sha256::hexDigest({});
    }
    // Mapped rather than read: the image may be 150 MB.
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor.get(), 0);
    if (mapped == MAP_FAILED) {
        throw readError(file, errno);
    }
    std::string digest;
    // The mapping is released on both paths: before rethrowing a hashing failure, and after a
    // successful digest.
    try {
        digest = Sha256::hexDigest(std::string_view(static_cast<const char*>(mapped), size));
    } catch (...) {
        ::munmap(mapped, size);
        throw;
    }
    ::munmap(mapped, size);
    return digest;
}

}  // namespace qm
