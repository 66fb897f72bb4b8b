#include "store/PrivacyFirewall.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <unordered_set>

#include <unicode/uchar.h>

#include "base/Regex.h"
#include "base/Text.h"
#include "store/DatabaseManager.h"

namespace qm {

// Shared with queued refreshes, so that one running after the firewall is gone
// finds no database to query instead of a dangling reference.
struct PrivacyFirewall::Cache {
    // What the event tap reads for every key without a lock.
    std::atomic<std::uint64_t> loadedRevision{0};
    std::atomic<std::uint64_t> exclusionsVersion{0};
    // Written under cacheLock.
    std::atomic<bool> refreshInFlight{false};

    // Guards `database`; held for a whole refresh, so the
    // firewall's destructor waits for a query in progress.
    std::mutex lifeLock;
    DatabaseManager* database = nullptr;

    // The excluded applications and the writes of the atomics above (also
    // read without it).
    mutable std::mutex cacheLock;
    std::unordered_set<std::string> excludedAppsCache;
};

namespace {

// Compiled once; a pattern that does not compile stays absent and is skipped.
struct SecretPatterns {
    std::array<std::optional<Regex>, 5> credentials{
        Regex::compile(R"(\bAKIA[0-9A-Z]{16}\b)"),
        Regex::compile(R"(\bsk_live_[0-9a-zA-Z]{24}\b)"),
        Regex::compile(R"(\bxox[baprs]-[0-9a-zA-Z\-]+\b)"),
        Regex::compile(R"(mongodb\+srv:\/\/[a-zA-Z0-9_\-]+:[a-zA-Z0-9_\-]+@)"),
        Regex::compile(R"(postgres:\/\/[a-zA-Z0-9_\-]+:[a-zA-Z0-9_\-]+@)"),
    };
    // The fewest characters a match of each of them holds, and a stretch of
    // text each match holds as it stands: where it is missing, the pattern
    // is not searched for.
    std::array<std::size_t, 5> credentialsShortest{20, 32, 6, 18, 15};
    std::array<std::string_view, 5> credentialsLiteral{"AKIA", "sk_live_", "xox", "mongodb+srv://",
                                                       "postgres://"};
    std::optional<Regex> card = Regex::compile(R"(\b(?:\d[\s-]*){13,19}\b)");
    std::optional<Regex> token = Regex::compile(R"(\b[A-Za-z0-9+/=]{20,}\b)");
    static constexpr std::size_t tokenShortest = 20;
    static constexpr std::size_t cardDigitsFewest = 13;
};

const SecretPatterns& secretPatterns()
{
    static const SecretPatterns compiled;
    return compiled;
}

// Every character any credential or token pattern can match (ASCII only).
bool isNumeral(char c)
{
    return c >= '0' && c <= '9';
}

bool isCredentialByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isNumeral(c) || c == '+' || c == '/' ||
           c == '=' || c == '_' || c == '-' || c == ':' || c == '@';
}

// Every character the card pattern can match: digits, white space and
// hyphens, and any byte of a character beyond ASCII (\d and \s are Unicode).
bool isCardByte(char c)
{
    return static_cast<unsigned char>(c) >= 0x80 || isNumeral(c) || c == ' ' || (c >= '\t' && c <= '\r') ||
           (c >= '\x1c' && c <= '\x1f') || c == '-';
}

bool isContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The stretches of `text` a match of characters `inSet` can lie in when the
// text is new from `keptBytes` on and, with `headCut`, at its beginning: the
// run of those characters reaching into the new part, and the run at the
// beginning, each with the character on its far side, which \b looks at.
template <typename InSet>
std::array<std::string_view, 2> stretchesAround(std::string_view text, std::size_t keptBytes, bool headCut,
                                                InSet inSet)
{
    std::size_t tail = std::min(keptBytes, text.size());
    while (tail > 0 && inSet(text[tail - 1])) {
        --tail;
    }
    if (tail > 0) {
        --tail;
        while (tail > 0 && isContinuationByte(text[tail])) {
            --tail;
        }
    }
    std::string_view head;
    if (headCut && tail > 0) {
        std::size_t end = 0;
        while (end < text.size() && inSet(text[end])) {
            ++end;
        }
        if (end < text.size()) {
            ++end;
            while (end < text.size() && isContinuationByte(text[end])) {
                ++end;
            }
        }
        head = text.substr(0, end);
    }
    return {head, text.substr(tail)};
}

constexpr std::string_view privateKeyOpening = "-----BEGIN";
constexpr std::string_view privateKeyKind = "PRIVATE KEY-----";

bool hasPrivateKey(std::string_view text)
{
    return text.find(privateKeyOpening) != std::string_view::npos &&
           text.find(privateKeyKind) != std::string_view::npos;
}

// The first `keptBytes` bytes come from a text found safe, so they lack one of
// the two markers at least: both are there only when one of them reaches into
// what is new, and only then is the whole text searched.
bool hasPrivateKeyAfterEdit(std::string_view text, std::size_t keptBytes)
{
    const std::size_t reach = std::max(privateKeyOpening.size(), privateKeyKind.size()) - 1;
    const std::string_view changed =
        text.substr(std::min(keptBytes > reach ? keptBytes - reach : 0, text.size()));
    if (changed.find(privateKeyOpening) == std::string_view::npos &&
        changed.find(privateKeyKind) == std::string_view::npos) {
        return false;
    }
    return hasPrivateKey(text);
}

bool isTokenByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isNumeral(c) || c == '+' || c == '/' ||
           c == '=';
}

// A token is a match of 20 or more token characters holding a lower-case
// letter, a capital and a digit (all of them ASCII), so it lies in a run of
// such characters that holds all three: prose, whose long words have no
// digits, never needs the pattern.
bool hasMixedTokenRun(std::string_view text)
{
    std::size_t length = 0;
    bool lower = false;
    bool upper = false;
    bool number = false;
    for (const char c : text) {
        if (!isTokenByte(c)) {
            length = 0;
            lower = upper = number = false;
            continue;
        }
        ++length;
        lower = lower || (c >= 'a' && c <= 'z');
        upper = upper || (c >= 'A' && c <= 'Z');
        number = number || isNumeral(c);
        if (length >= SecretPatterns::tokenShortest && lower && upper && number) {
            return true;
        }
    }
    return false;
}

}  // namespace

PrivacyFirewall::PrivacyFirewall(DatabaseManager& database, BackgroundRunner runner)
    : database_(database), cache_(std::make_shared<Cache>()), runner_(std::move(runner))
{
    cache_->database = &database;
    if (!runner_) {
        throw std::invalid_argument("PrivacyFirewall: no background runner for the cache refreshes");
    }
    refreshExcludedAppsCache(cache_);
}

PrivacyFirewall::~PrivacyFirewall()
{
    {
        std::lock_guard life(cache_->lifeLock);
        cache_->database = nullptr;
    }
}

void PrivacyFirewall::refreshExcludedAppsCache(const std::shared_ptr<Cache>& cache)
{
    std::lock_guard life(cache->lifeLock);
    if (cache->database == nullptr) {
        return;
    }
    // Read before the list: a change made during the query moves it again,
    // and the next look refreshes once more.
    const std::uint64_t revision = cache->database->exclusionsRevision();
    std::unordered_set<std::string> excluded;
    for (const auto& row : cache->database->executeQuery(exclusionQuery)) {
        if (const auto id = row.find("id"); id != row.end()) {
            excluded.insert(text::lowercased(id->second));
        }
    }
    std::lock_guard lock(cache->cacheLock);
    if (excluded != cache->excludedAppsCache) {
        cache->excludedAppsCache = std::move(excluded);
        cache->exclusionsVersion.fetch_add(1, std::memory_order_release);
    }
    cache->loadedRevision.store(revision, std::memory_order_release);
    cache->refreshInFlight.store(false, std::memory_order_release);
}

void PrivacyFirewall::scheduleRefreshIfNeeded() const
{
    {
        std::lock_guard lock(cache_->cacheLock);
        if (cache_->refreshInFlight.load(std::memory_order_relaxed)) {
            return;
        }
        cache_->refreshInFlight.store(true, std::memory_order_relaxed);
    }
    runner_([weak = std::weak_ptr<Cache>(cache_)] {
        if (const auto cache = weak.lock()) {
            refreshExcludedAppsCache(cache);
        }
    });
}

bool PrivacyFirewall::isAppExcluded(std::string_view bundleId) const
{
    const bool excluded = isAppExcludedInCache(bundleId);
    refreshIfStale();
    return excluded;
}

bool PrivacyFirewall::isAppExcludedInCache(std::string_view bundleId) const
{
    const std::string key = text::lowercased(bundleId);
    std::lock_guard lock(cache_->cacheLock);
    return cache_->excludedAppsCache.count(key) > 0;
}

std::uint64_t PrivacyFirewall::exclusionsVersion() const
{
    return cache_->exclusionsVersion.load(std::memory_order_acquire);
}

bool PrivacyFirewall::isStale() const
{
    return database_.exclusionsRevision() != cache_->loadedRevision.load(std::memory_order_acquire);
}

bool PrivacyFirewall::needsRefresh() const
{
    return isStale() && !cache_->refreshInFlight.load(std::memory_order_acquire);
}

void PrivacyFirewall::refreshIfStale() const
{
    if (isStale()) {
        scheduleRefreshIfNeeded();
    }
}

bool PrivacyFirewall::isSafeToProcess(std::string_view text, std::string_view appBundleId,
                                      const std::optional<std::string>& fieldType) const
{
    if (fieldType && (fieldType->find("Password") != std::string::npos ||
                      fieldType->find("Secure") != std::string::npos)) {
        return false;
    }
    return isEditedTextSafeToProcess(text, 0, false, appBundleId);
}

bool PrivacyFirewall::isEditedTextSafeToProcess(std::string_view text, std::size_t keptBytes, bool headCut,
                                                std::string_view appBundleId) const
{
    return !isAppExcluded(appBundleId) && isEditedTextSafeToProcess(text, keptBytes, headCut);
}

bool PrivacyFirewall::isEditedTextSafeToProcess(std::string_view text, std::size_t keptBytes,
                                                bool headCut) const
{
    return !hasPrivateKeyAfterEdit(text, keptBytes) && !hasSecretsAround(text, keptBytes, headCut);
}

bool PrivacyFirewall::hasSecretsAround(std::string_view text, std::size_t keptBytes, bool headCut)
{
    // A pattern is only searched for in a stretch with room for its shortest
    // match: a word being typed holds no token, no key and no card number.
    for (const std::string_view stretch : stretchesAround(text, keptBytes, headCut, isCredentialByte)) {
        const auto room =
            static_cast<std::size_t>(std::count_if(stretch.begin(), stretch.end(), isCredentialByte));
        if (hasHighEntropySecrets(stretch, room) ||
            (room >= SecretPatterns::tokenShortest && hasMixedTokenRun(stretch) &&
             isHighEntropyToken(stretch))) {
            return true;
        }
    }
    for (const std::string_view stretch : stretchesAround(text, keptBytes, headCut, isCardByte)) {
        // Only ASCII digits count towards a card number (other scripts'
        // digits match the pattern but are no card digits): letters beyond
        // ASCII, which the stretch takes in, never start the search.
        const auto digits =
            static_cast<std::size_t>(std::count_if(stretch.begin(), stretch.end(), isNumeral));
        if (digits >= SecretPatterns::cardDigitsFewest && containsCreditCard(stretch)) {
            return true;
        }
    }
    return false;
}

bool PrivacyFirewall::hasHighEntropySecrets(std::string_view text, std::size_t room)
{
    const SecretPatterns& all = secretPatterns();
    for (std::size_t index = 0; index < all.credentials.size(); ++index) {
        if (room >= all.credentialsShortest[index] &&
            text.find(all.credentialsLiteral[index]) != std::string_view::npos && all.credentials[index] &&
            all.credentials[index]->firstMatch(text)) {
            return true;
        }
    }
    return false;
}

bool PrivacyFirewall::isHighEntropyToken(std::string_view text)
{
    const auto& regex = secretPatterns().token;
    if (!regex) {
        return false;
    }
    const std::u16string units = text::toUtf16(text);
    for (const auto& match : regex->allMatches(std::u16string_view(units))) {
        bool lower = false;
        bool upper = false;
        bool number = false;
        const Utf16Range range = match.range();
        for (std::size_t i = range.location; i < range.end(); ++i) {
            const UChar32 c = units[i];
            lower = lower || u_islower(c);
            upper = upper || u_isupper(c);
            number = number || u_isdigit(c);
        }
        if (lower && upper && number) {
            return true;
        }
    }
    return false;
}

bool PrivacyFirewall::containsCreditCard(std::string_view text)
{
    const auto& regex = secretPatterns().card;
    if (!regex) {
        return false;
    }
    const std::u16string units = text::toUtf16(text);
    for (const auto& match : regex->allMatches(std::u16string_view(units))) {
        // Digits of other scripts match \d but are no card digits.
        std::vector<int> digits;
        const Utf16Range range = match.range();
        for (std::size_t i = range.location; i < range.end(); ++i) {
            if (units[i] >= u'0' && units[i] <= u'9') {
                digits.push_back(units[i] - u'0');
            }
        }
        if (digits.size() >= 13 && digits.size() <= 19 && checkLuhn(digits)) {
            return true;
        }
    }
    return false;
}

bool PrivacyFirewall::checkLuhn(const std::vector<int>& digits)
{
    int sum = 0;
    std::size_t position = 0;
    for (auto digit = digits.rbegin(); digit != digits.rend(); ++digit, ++position) {
        if (position % 2 == 1) {
            sum += *digit >= 5 ? *digit * 2 - 9 : *digit * 2;
        } else {
            sum += *digit;
        }
    }
    return sum % 10 == 0;
}

}  // namespace qm
