/*
 * Ranks Slack channels or people against the picker's filter text. A leading "#" picks the channel
 * pool; anything else picks people, with a leading "@" dropped. Names and query are lowercased,
 * NFC-composed and split into user-perceived characters, so matching and distances count
 * characters, not bytes. Exact, prefix and substring matches rank 0, 1 and 2. Only when none of
 * them match does ranking fall back to edit distance within kMaxDistance. At most kMaxOptions come
 * back, and ties keep the pool's order.
 */
#include "targets/SlackOptionRanking.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "base/CharacterBreaks.h"
#include "base/Text.h"

namespace qm {

namespace {

// A text as its user-perceived characters, each in composed form.
using Characters = std::vector<std::u16string>;

Characters charactersOf(std::string_view utf8)
{
    const std::u16string wide = text::toUtf16(utf8);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // A read-only alias of wide. normalize returns a new string, so after assignment composed owns
    // its own buffer.
    icu::UnicodeString composed(false, wide.data(), static_cast<int32_t>(wide.size()));
    if (U_SUCCESS(status)) {
        composed = nfc->normalize(composed, status);
    }
    Characters characters;
    // A failed instance lookup or normalisation both land here.
    if (U_FAILURE(status)) {
        // Without ICU's normalisation every code unit stands alone: still a total order.
        for (const char16_t unit : wide) {
            characters.emplace_back(1, unit);
        }
        return characters;
    }
    const std::u16string_view units(composed.getBuffer(), static_cast<std::size_t>(composed.length()));
    text::CharacterBreaks breaks(units);
    // Each step takes the span up to the next character boundary, so a base letter with its marks,
    // or an emoji sequence, is one element.
    for (std::size_t start = 0; start < units.size();) {
        const std::size_t end = breaks.following(start);
        characters.emplace_back(units.substr(start, end - start));
        start = end;
    }
    return characters;
}

bool keyBeginsWith(const Characters& text, const Characters& prefix)
{
    // Whole characters are compared. A composed "é" is one character, so the query "e" is not a
    // prefix of it.
    return prefix.size() <= text.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

bool keyContains(const Characters& text, const Characters& part)
{
    return std::search(text.begin(), text.end(), part.begin(), part.end()) != text.end();
}

// Plain Levenshtein distance over characters with two rolling rows; transpositions cost 2. For
// example, "dev" against "dve" is 2.
std::size_t distance(const Characters& key, const Characters& query)
{
    // Row by row over the key's characters; the first row holds 0 ... query length.
    std::vector<std::size_t> previous(query.size() + 1);
    for (std::size_t j = 0; j <= query.size(); ++j) {
        previous[j] = j;
    }
    std::vector<std::size_t> row(query.size() + 1);
    for (std::size_t i = 1; i <= key.size(); ++i) {
        row[0] = i;
        for (std::size_t j = 1; j <= query.size(); ++j) {
            // A match copies the diagonal. Otherwise it is 1 plus the cheapest of substitution
            // (diagonal), deletion (above) and insertion (left).
            row[j] = key[i - 1] == query[j - 1] ? previous[j - 1]
                                                : 1 + std::min({previous[j - 1], previous[j], row[j - 1]});
        }
        std::swap(previous, row);
    }
    // After the last swap, previous holds the final row. An empty key gives the query's length.
    return previous[query.size()];
}

// The part of a row's name that the query is compared with.
Characters keyOf(const PickerOption& option, bool channelMode)
{
    Characters key = charactersOf(text::lowercased(option.displayName));
    const std::u16string sigil = channelMode ? u"#" : u"@";
    // One leading sigil of the current mode is dropped, so "#general" is compared as "general".
    if (!key.empty() && key.front() == sigil) {
        key.erase(key.begin());
    }
    if (!channelMode) {
        // For people, only the part before the first space counts, so "@Ana Lopez" is compared as
        // "ana".
        key.erase(std::find(key.begin(), key.end(), u" "), key.end());
    }
    return key;
}

std::vector<PickerOption> firstOptions(std::vector<std::pair<std::size_t, const PickerOption*>> scored)
{
    // A stable sort keeps pool order among equal scores, then at most kMaxOptions are copied.
    std::stable_sort(scored.begin(), scored.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PickerOption> options;
    for (std::size_t i = 0; i < scored.size() && i < SlackOptionRanking::kMaxOptions; ++i) {
        options.push_back(*scored[i].second);
    }
    return options;
}

}  // namespace

std::vector<PickerOption> SlackOptionRanking::rank(const std::vector<PickerOption>& channels,
                                                   const std::vector<PickerOption>& users,
                                                   std::string_view filter)
{
    Characters query = charactersOf(text::lowercased(text::trimmed(filter)));
    const bool channelMode = !query.empty() && query.front() == u"#";
    // "@" is stripped too but leaves people mode. A lone "#" gives channel mode with an empty
    // query.
    if ((channelMode || (!query.empty() && query.front() == u"@"))) {
        query.erase(query.begin());
    }
    const std::vector<PickerOption>& pool = channelMode ? channels : users;
    if (query.empty()) {
        // An empty query returns the pool's first kMaxOptions, unranked.
        return {pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(std::min(pool.size(), kMaxOptions))};
    }

    // Keys are kept for the fallback pass, so each name is normalised and split only once.
    std::vector<Characters> keys;
    keys.reserve(pool.size());
    std::vector<std::pair<std::size_t, const PickerOption*>> scored;
    for (const PickerOption& option : pool) {
        keys.push_back(keyOf(option, channelMode));
        const Characters& key = keys.back();
        if (key == query) {
            scored.emplace_back(0, &option);
        } else if (keyBeginsWith(key, query)) {
            scored.emplace_back(1, &option);
        } else if (keyContains(key, query)) {
            scored.emplace_back(2, &option);
        }
    }
    // Any exact, prefix or substring hit means no fuzzy matches are offered.
    if (!scored.empty()) {
        return firstOptions(std::move(scored));
    }
    for (std::size_t i = 0; i < pool.size(); ++i) {
        const Characters& key = keys[i];
        // The distance is at least the length gap, so a name differing in length by more than
        // kMaxDistance is skipped without filling a table.
        const std::size_t lengthGap =
            key.size() > query.size() ? key.size() - query.size() : query.size() - key.size();
        if (lengthGap > kMaxDistance) {
            continue;
        }
        if (const std::size_t edits = distance(key, query); edits <= kMaxDistance) {
            scored.emplace_back(edits, &pool[i]);
        }
    }
    return firstOptions(std::move(scored));
}

// No lowercasing or trimming here, so case counts: "A" against "a" is 1.
std::size_t SlackOptionRanking::levenshtein(std::string_view a, std::string_view b)
{
    return distance(charactersOf(a), charactersOf(b));
}

}  // namespace qm
