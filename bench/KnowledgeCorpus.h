#pragma once

// A generated note vault that looks like a person's: 200 to 3,000 words per
// note of real words, as often as people write them (NaturalLanguage), most
// notes in English and some in German, French or Spanish with a paragraph of
// another language now and then, with headings, bullet lists, markdown and
// wiki links, fenced code blocks, and lines of CJK text and emoji.
// The same count and seed always give the same files, so a large vault is
// written once and reused: a marker file says it is complete.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "NaturalLanguage.h"

namespace qm::bench {

class KnowledgeCorpus {
public:
    static constexpr int version = 2;

    KnowledgeCorpus(std::filesystem::path root, int notes) : root_(std::move(root)), notes_(notes)
    {
        makeVocabulary();
    }

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path vault() const { return root_ / "vault"; }

    bool complete() const
    {
        std::ifstream marker(root_ / "complete");
        std::string line;
        std::getline(marker, line);
        return line == markerLine();
    }

    // Writes the vault unless a complete one is there; returns whether it wrote.
    bool ensure()
    {
        if (complete()) {
            return false;
        }
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(vault());
        CorpusRandom random(2026);
        std::string text;
        for (int n = 0; n < notes_; ++n) {
            const auto folder =
                vault() / fmt::format("area {:02}", n % 20) / fmt::format("topic {:03}", n / 2000);
            if (n % 2000 < 20) {
                std::filesystem::create_directories(folder);
            }
            const auto title = noteTitle(n);
            text.clear();
            writeNote(random, title, text);
            std::ofstream(folder / (title + ".md"), std::ios::binary) << text;
        }
        std::ofstream(root_ / "complete") << markerLine() << '\n';
        return true;
    }

private:
    std::string markerLine() const
    {
        std::uint64_t words = 0;
        for (const auto& language : languages_) {
            words = words * 31 + language.fingerprint();
        }
        return fmt::format("notes={} version={} words={:x}", notes_, version, words);
    }

    // Distinct for every note, in the vault's own words.
    std::string noteTitle(int n) const
    {
        const auto& language = languages_[static_cast<std::size_t>(n) % languages_.size()];
        const auto n64 = static_cast<std::uint64_t>(n);
        std::string title = rareWord(language, n64 * 7919) + " " + rareWord(language, n64 * 104729 + 13) +
                            fmt::format(" {}", n);
        if (title[0] >= 'a' && title[0] <= 'z') {
            title[0] = static_cast<char>(title[0] - 'a' + 'A');
        }
        return title;
    }

public:
    // The vault's languages, English first; their word lists must be
    // installed (scripts/setup does).
    const std::vector<NaturalLanguage>& languages() const { return languages_; }

    // The language of a note or a typed line: mostly English.
    const NaturalLanguage& someLanguage(CorpusRandom& random) const
    {
        const double at = random.unit();
        const std::size_t i = at < 0.7 ? 0 : 1 + static_cast<std::size_t>((at - 0.7) / 0.1);
        return languages_[std::min(i, languages_.size() - 1)];
    }

private:
    void makeVocabulary()
    {
        const std::pair<const char*, const char*> lists[] = {
            {"en", "/usr/share/dict/american-english"},
            {"de", "/usr/share/dict/ngerman"},
            {"fr", "/usr/share/dict/french"},
            {"es", "/usr/share/dict/spanish"},
        };
        for (const auto& [code, file] : lists) {
            NaturalLanguage language(code, file);
            if (language.empty()) {
                throw std::runtime_error(
                    fmt::format("no words in {}: install the word lists (scripts/setup)", file));
            }
            languages_.push_back(std::move(language));
        }
        emoji_ = {"🙂", "🚀", "✅", "❌", "📁", "🔥", "🎉", "💡", "📌", "⚠️", "👍", "🤔", "📝", "⭐"};
    }

    // A word of the rare half of the language's list: titles and code names.
    const std::string& rareWord(const NaturalLanguage& language, std::uint64_t n) const
    {
        const auto half = language.size() / 2;
        return language.word(half + static_cast<std::size_t>(n % (language.size() - half)));
    }

    // Three code points of the CJK block make one word-like run.
    static void appendCjk(CorpusRandom& random, std::string& text, std::size_t characters)
    {
        for (std::size_t c = 0; c < characters; ++c) {
            const auto point = static_cast<std::uint32_t>(0x4E00 + random.next() % 0x51A5);
            text += static_cast<char>(0xE0 | (point >> 12));
            text += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
            text += static_cast<char>(0x80 | (point & 0x3F));
        }
    }

    // A sentence of `words` words; returns how many it wrote.
    std::size_t sentence(const NaturalLanguage& language, CorpusRandom& random, std::string& text,
                         std::size_t words) const
    {
        for (std::size_t w = 0; w < words; ++w) {
            const auto& word = language.draw(random);
            const auto start = text.size();
            text += word;
            if (w == 0 && text[start] >= 'a' && text[start] <= 'z') {
                text[start] = static_cast<char>(text[start] - 'a' + 'A');
            }
            if (random.chance(0.015)) {
                text +=
                    fmt::format(" [{}]({}.md)", rareWord(language, random.next()),
                                noteTitle(static_cast<int>(random.next() % static_cast<unsigned>(notes_))));
            } else if (random.chance(0.01)) {
                text += fmt::format(
                    " [[{}]]", noteTitle(static_cast<int>(random.next() % static_cast<unsigned>(notes_))));
            } else if (random.chance(0.01)) {
                text = text.substr(0, start) + "**" + word + "**";
            }
            text += w + 1 == words ? ". " : random.chance(0.08) ? ", " : " ";
        }
        return words;
    }

    void writeNote(CorpusRandom& random, const std::string& title, std::string& text) const
    {
        const NaturalLanguage& own = someLanguage(random);
        const auto wanted = random.between(200, 3000);
        std::size_t written = 0;
        text += "# " + title + "\n\n";
        while (written < wanted) {
            const auto kind = random.next() % 20;
            // Now and then a paragraph in another of the vault's languages.
            const NaturalLanguage& language = random.chance(0.05) ? someLanguage(random) : own;
            if (kind < 13) {  // a paragraph
                for (std::size_t s = random.between(2, 6); s > 0 && written < wanted; --s) {
                    written += sentence(language, random, text, random.between(6, 22));
                }
                text += "\n\n";
            } else if (kind < 15) {  // a heading
                text += random.chance(0.5) ? "## " : "### ";
                for (std::size_t w = random.between(2, 5); w > 0; --w, ++written) {
                    text += language.draw(random) + (w > 1 ? " " : "");
                }
                text += "\n\n";
            } else if (kind < 17) {  // a list
                for (std::size_t item = random.between(2, 6); item > 0; --item) {
                    text += random.chance(0.3) ? "- [ ] " : "- ";
                    written += sentence(language, random, text, random.between(3, 12));
                    text += "\n";
                }
                text += "\n";
            } else if (kind < 18) {  // a code block
                text += "```python\n";
                for (std::size_t line = random.between(3, 12); line > 0; --line, written += 4) {
                    text += fmt::format("    {} = {}_{}({}, \"{}\")  # {}\n",
                                        rareWord(language, random.next() % 500), language.draw(random),
                                        rareWord(language, random.next() % 2000), random.next() % 1000,
                                        language.draw(random), language.draw(random));
                }
                text += "```\n\n";
            } else if (kind < 19) {  // a line in Chinese or Japanese
                for (std::size_t run = random.between(2, 6); run > 0; --run, ++written) {
                    appendCjk(random, text, random.between(2, 8));
                    text += run > 1 ? "，" : "。\n\n";
                }
            } else {  // a line with emoji
                for (std::size_t w = random.between(4, 10); w > 0; --w, ++written) {
                    text +=
                        random.chance(0.3) ? emoji_[random.next() % emoji_.size()] : language.draw(random);
                    text += ' ';
                }
                text += "\n\n";
            }
        }
    }

    std::filesystem::path root_;
    int notes_;
    std::vector<NaturalLanguage> languages_;
    std::vector<std::string> emoji_;
};

}  // namespace qm::bench
