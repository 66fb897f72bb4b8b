#pragma once

// The lines the knowledge benchmark searches for, as a person types them.

#include <cstddef>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KnowledgeCorpus.h"
#include "VaultFiles.h"

namespace qm::bench {

// What a person types while the overlay searches, never a line as it stands
// in a note, taking turns:
// - a line in their own words: 3 to 12 words of one of the vault's
//   languages drawn as often as people write them, about anything;
// - a line about a note: 3 to 12 of the words of one of its paragraphs, in
//   their order but most left out, in lower case.
// Half the lines end mid-word, as a line does while it is typed.
inline std::vector<std::string>
typedLines(const KnowledgeCorpus& corpus, const std::vector<std::filesystem::path>& files, std::size_t wanted)
{
    std::vector<std::string> lines;
    CorpusRandom random(39);
    while (lines.size() < wanted) {
        const auto count = random.between(3, 12);
        std::vector<std::string> words;
        if (lines.size() % 2 == 0) {
            const auto& language = corpus.someLanguage(random);
            while (words.size() < count) {
                words.push_back(language.draw(random));
            }
        } else {
            const auto text = readFile(files[random.next() % files.size()]);
            std::vector<std::string> paragraphs;
            std::istringstream in(text);
            bool code = false;
            for (std::string line; std::getline(in, line);) {
                if (line.starts_with("```")) {
                    code = !code;
                } else if (!code && line.size() > 80 && line[0] != '#' && line[0] != '-') {
                    paragraphs.push_back(line);
                }
            }
            if (paragraphs.empty()) {
                continue;
            }
            std::vector<std::string> all;
            std::istringstream paragraph(paragraphs[random.next() % paragraphs.size()]);
            for (std::string word; paragraph >> word;) {
                const auto first = word.find_first_not_of("*[]().,!?\"'");
                const auto last = word.find_last_not_of("*[]().,!?\"'");
                if (first != std::string::npos && word.find("](") == std::string::npos) {
                    all.push_back(word.substr(first, last - first + 1));
                }
            }
            if (all.size() < count * 2) {
                continue;
            }
            for (std::size_t i = 0; i < all.size() && words.size() < count; ++i) {
                // Leaves out about half, keeping what is left in order.
                if (random.chance(static_cast<double>(count - words.size()) /
                                  static_cast<double>(all.size() - i) * 1.0)) {
                    words.push_back(all[i]);
                }
            }
            if (words.size() < 3) {
                continue;
            }
        }
        std::string typed;
        for (std::size_t i = 0; i < words.size(); ++i) {
            auto word = words[i];
            for (auto& c : word) {
                c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
            if (i + 1 == words.size() && random.chance(0.5) && word.size() > 3) {
                // Cut on a character's first byte.
                auto cut = 2 + random.next() % (word.size() - 3);
                while (cut < word.size() && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) {
                    ++cut;
                }
                word.resize(cut);
            }
            typed += word + (i + 1 < words.size() ? " " : "");
        }
        lines.push_back(typed);
    }
    return lines;
}

inline std::string longestWord(const std::string& line)
{
    std::string best;
    std::string word;
    std::istringstream in(line);
    while (in >> word) {
        // Markup and punctuation around a word are not what one greps for.
        const auto first = word.find_first_not_of("*[]().,!?\"'");
        const auto last = word.find_last_not_of("*[]().,!?\"'");
        word = first == std::string::npos ? "" : word.substr(first, last - first + 1);
        if (word.size() > best.size()) {
            best = word;
        }
    }
    return best;
}

}  // namespace qm::bench
