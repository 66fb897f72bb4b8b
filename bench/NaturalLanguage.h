#pragma once

// The words of a real language, drawn as often as people write them: the
// language's word list (/usr/share/dict, from the wamerican, wngerman,
// wfrench and wspanish packages), ranked by how often each word stands in
// the machine's message catalogues of that language (the translated
// programs' texts under /usr/share/locale: real sentences, so "the", "der",
// "de" come first), the words the catalogues never use after them in a
// fixed shuffled order. A word is drawn with Zipf's weight 1/rank, the law
// word counts of real text follow.

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qm::bench {

// splitmix64: fast, and the same on every platform.
class CorpusRandom {
public:
    explicit CorpusRandom(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // In [low, high].
    std::size_t between(std::size_t low, std::size_t high) { return low + next() % (high - low + 1); }
    bool chance(double p) { return unit() < p; }
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

private:
    std::uint64_t state_;
};

class NaturalLanguage {
public:
    // `code` names the catalogues' folder (en: the catalogues' original
    // texts, which are English); `wordList` the list's file.
    NaturalLanguage(std::string code, const std::filesystem::path& wordList) : code_(std::move(code))
    {
        std::unordered_map<std::string, std::uint64_t> used = catalogueCounts();
        std::vector<std::string> listed;
        std::ifstream in(wordList);
        for (std::string word; std::getline(in, word);) {
            // Possessives and abbreviations are not words of prose.
            if (!word.empty() && word.find('\'') == std::string::npos && isWord(word) &&
                !std::all_of(word.begin(), word.end(), [](char c) { return c >= 'A' && c <= 'Z'; })) {
                listed.push_back(word);
            }
        }
        // The catalogues' words that the list holds, or hold in lower case
        // (a sentence's first word), most used first.
        std::vector<std::pair<std::uint64_t, std::string>> ranked;
        std::unordered_map<std::string, bool> inList;
        for (const auto& word : listed) {
            inList.emplace(word, false);
        }
        std::unordered_map<std::string, std::uint64_t> listedCounts;
        for (const auto& [word, count] : used) {
            std::string asListed = word;
            if (!inList.contains(asListed) && asListed[0] >= 'A' && asListed[0] <= 'Z') {
                asListed[0] = static_cast<char>(asListed[0] - 'A' + 'a');
            }
            if (inList.contains(asListed)) {
                listedCounts[asListed] += count;
            }
        }
        for (const auto& [word, count] : listedCounts) {
            if (count >= 2) {
                ranked.emplace_back(count, word);
                inList[word] = true;
            }
        }
        std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
            return a.first != b.first ? a.first > b.first : a.second < b.second;
        });
        for (auto& entry : ranked) {
            words_.push_back(std::move(entry.second));
        }
        rankedFromText_ = words_.size();
        std::vector<std::string> rest;
        for (const auto& word : listed) {
            if (!inList[word]) {
                rest.push_back(word);
            }
        }
        CorpusRandom random(std::hash<std::string>()(code_));
        for (std::size_t i = rest.size(); i > 1; --i) {
            std::swap(rest[i - 1], rest[random.next() % i]);
        }
        std::move(rest.begin(), rest.end(), std::back_inserter(words_));
        double total = 0;
        for (std::size_t i = 0; i < words_.size(); ++i) {
            total += 1.0 / static_cast<double>(i + 1);
            cumulative_.push_back(total);
        }
    }

    bool empty() const { return words_.empty(); }
    const std::string& code() const { return code_; }
    std::size_t size() const { return words_.size(); }
    std::size_t rankedFromText() const { return rankedFromText_; }
    const std::string& word(std::size_t rank) const { return words_[rank]; }

    const std::string& draw(CorpusRandom& random) const
    {
        const double at = random.unit() * cumulative_.back();
        const auto i = static_cast<std::size_t>(std::upper_bound(cumulative_.begin(), cumulative_.end(), at) -
                                                cumulative_.begin());
        return words_[std::min(i, words_.size() - 1)];
    }

    // What the vocabulary is made of, to tell a vault made from other lists.
    std::uint64_t fingerprint() const
    {
        std::uint64_t hash = 1469598103934665603ULL;
        for (std::size_t i = 0; i < words_.size(); i += 97) {
            hash = (hash ^ std::hash<std::string>()(words_[i])) * 1099511628211ULL;
        }
        return hash ^ words_.size();
    }

private:
    static bool isWord(std::string_view text)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto length = static_cast<std::int32_t>(text.size());
        std::int32_t offset = 0;
        while (offset < length) {
            UChar32 c;
            U8_NEXT(bytes, offset, length, c);
            if (c < 0 || !u_isalpha(c)) {
                return false;
            }
        }
        return length > 0;
    }

    // Each word of the catalogues' texts, how often it stands there.
    std::unordered_map<std::string, std::uint64_t> catalogueCounts() const
    {
        std::unordered_map<std::string, std::uint64_t> counts;
        const auto folder =
            std::filesystem::path("/usr/share/locale") / (code_ == "en" ? "de" : code_) / "LC_MESSAGES";
        std::error_code error;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
             it.increment(error)) {
            if (it->path().extension() == ".mo") {
                countCatalogue(it->path(), code_ == "en", counts);
            }
        }
        return counts;
    }

    // A message catalogue: a header, then tables of (length, offset) pairs
    // for the original texts and for their translations.
    static void countCatalogue(const std::filesystem::path& file, bool originals,
                               std::unordered_map<std::string, std::uint64_t>& counts)
    {
        std::ifstream in(file, std::ios::binary);
        const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto word32 = [&](std::size_t at) -> std::uint32_t {
            std::uint32_t value = 0;
            if (at + 4 <= data.size()) {
                std::memcpy(&value, data.data() + at, 4);
            }
            return value;
        };
        if (word32(0) != 0x950412deU) {
            return;
        }
        const std::uint32_t strings = word32(8);
        const std::uint32_t table = word32(originals ? 12 : 16);
        for (std::uint32_t i = 1; i < strings; ++i) {
            const std::uint32_t length = word32(table + 8 * i);
            const std::uint32_t offset = word32(table + 8 * i + 4);
            if (static_cast<std::size_t>(offset) + length > data.size()) {
                return;
            }
            countWords(std::string_view(data).substr(offset, length), counts);
        }
    }

    static void countWords(std::string_view text, std::unordered_map<std::string, std::uint64_t>& counts)
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto length = static_cast<std::int32_t>(text.size());
        std::int32_t offset = 0;
        std::int32_t start = -1;
        while (offset <= length) {
            const auto at = offset;
            UChar32 c = -1;
            if (offset < length) {
                U8_NEXT(bytes, offset, length, c);
            } else {
                ++offset;
            }
            const bool letter = c >= 0 && u_isalpha(c);
            if (letter && start < 0) {
                start = at;
            } else if (!letter && start >= 0) {
                // "%s", "&File", "file_name": markup and names, not words.
                const char before = start > 0 ? text[static_cast<std::size_t>(start - 1)] : ' ';
                const bool markup = before == '%' || before == '&' || before == '_' || c == '_';
                if (!markup) {
                    ++counts[std::string(
                        text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)))];
                }
                start = -1;
            }
        }
    }

    std::string code_;
    std::vector<std::string> words_;
    std::size_t rankedFromText_ = 0;
    std::vector<double> cumulative_;
};

}  // namespace qm::bench
