#pragma once

// A generated note vault that looks like a person's: 200 to 3,000 words per
// note in English-like prose whose common words ("the", "and", "data") are as
// common as in real text, with headings, bullet lists, markdown and wiki
// links, fenced code blocks, and lines of accented words, CJK text and emoji.
// The same count and seed always give the same files, so a large vault is
// written once and reused: a marker file says it is complete.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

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
    bool chance(double p) { return static_cast<double>(next() >> 11) * 0x1.0p-53 < p; }

private:
    std::uint64_t state_;
};

class KnowledgeCorpus {
public:
    static constexpr int version = 1;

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
    std::string markerLine() const { return fmt::format("notes={} version={}", notes_, version); }

    // Distinct for every note, in the vault's own words.
    std::string noteTitle(int n) const
    {
        const auto& a = rare_[static_cast<std::size_t>(n * 7919) % rare_.size()];
        const auto& b = rare_[static_cast<std::size_t>(n * 104729 + 13) % rare_.size()];
        std::string title = a + " " + b + fmt::format(" {}", n);
        title[0] = static_cast<char>(title[0] - 'a' + 'A');
        return title;
    }

    void makeVocabulary()
    {
        // The most frequent English words, most frequent first, with a few
        // that notes about work hold often.
        common_ = {"the",    "of",     "and",     "to",       "a",      "in",      "is",      "it",
                   "you",    "that",   "he",      "was",      "for",    "on",      "are",     "with",
                   "as",     "I",      "his",     "they",     "be",     "at",      "one",     "have",
                   "this",   "from",   "or",      "had",      "by",     "not",     "word",    "but",
                   "what",   "some",   "we",      "can",      "out",    "other",   "were",    "all",
                   "there",  "when",   "up",      "use",      "your",   "how",     "said",    "an",
                   "each",   "she",    "which",   "do",       "their",  "time",    "if",      "will",
                   "way",    "about",  "many",    "then",     "them",   "write",   "would",   "like",
                   "so",     "these",  "her",     "long",     "make",   "thing",   "see",     "him",
                   "two",    "has",    "look",    "more",     "day",    "could",   "go",      "come",
                   "did",    "number", "sound",   "no",       "most",   "people",  "my",      "over",
                   "know",   "water",  "than",    "call",     "first",  "who",     "may",     "down",
                   "side",   "been",   "now",     "find",     "data",   "meeting", "project", "team",
                   "review", "plan",   "release", "notes",    "user",   "server",  "design",  "issue",
                   "test",   "build",  "week",    "customer", "budget", "draft"};
        static const char* syllables[] = {"ka",  "lo",  "mi",  "ren", "sto", "va",  "qua", "del",
                                          "tor", "pin", "ex",  "ul",  "bri", "nox", "sa",  "te",
                                          "gor", "fe",  "li",  "mun", "ar",  "ben", "cor", "dis",
                                          "en",  "fra", "gen", "hal", "ion", "jor"};
        CorpusRandom random(7);
        for (int i = 0; i < 40000; ++i) {
            std::string word;
            for (std::size_t s = random.between(2, 4); s > 0; --s) {
                word += syllables[random.next() % 30];
            }
            rare_.push_back(word);
        }
        accented_ = {"café",     "réunion",    "équipe", "déjà",    "naïve",  "über",
                     "façade",   "jalapeño",   "señor",  "mañana",  "crème",  "brûlée",
                     "Zürich",   "garçon",     "élève",  "fiancée", "résumé", "coöperate",
                     "Ångström", "smørrebrød", "piñata", "São",     "Kraków", "Đà"};
        emoji_ = {"🙂", "🚀", "✅", "❌", "📁", "🔥", "🎉", "💡", "📌", "⚠️", "👍", "🤔", "📝", "⭐"};
        // Zipf over the common words, then over the rest: cumulative weights.
        double total = 0;
        for (std::size_t i = 0; i < common_.size() + rare_.size(); ++i) {
            total += 1.0 / static_cast<double>(i + 1);
            cumulative_.push_back(total);
        }
    }

    const std::string& proseWord(CorpusRandom& random) const
    {
        const double at = static_cast<double>(random.next() >> 11) * 0x1.0p-53 * cumulative_.back();
        const auto i = static_cast<std::size_t>(std::upper_bound(cumulative_.begin(), cumulative_.end(), at) -
                                                cumulative_.begin());
        return i < common_.size() ? common_[i] : rare_[std::min(i - common_.size(), rare_.size() - 1)];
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
    std::size_t sentence(CorpusRandom& random, std::string& text, std::size_t words) const
    {
        for (std::size_t w = 0; w < words; ++w) {
            const auto& word = proseWord(random);
            const auto start = text.size();
            text += word;
            if (w == 0 && text[start] >= 'a' && text[start] <= 'z') {
                text[start] = static_cast<char>(text[start] - 'a' + 'A');
            }
            if (random.chance(0.015)) {
                text +=
                    fmt::format(" [{}]({}.md)", rare_[random.next() % rare_.size()],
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
        const auto wanted = random.between(200, 3000);
        std::size_t written = 0;
        text += "# " + title + "\n\n";
        while (written < wanted) {
            const auto kind = random.next() % 20;
            if (kind < 11) {  // a paragraph
                for (std::size_t s = random.between(2, 6); s > 0 && written < wanted; --s) {
                    written += sentence(random, text, random.between(6, 22));
                }
                text += "\n\n";
            } else if (kind < 13) {  // a heading
                text += random.chance(0.5) ? "## " : "### ";
                for (std::size_t w = random.between(2, 5); w > 0; --w, ++written) {
                    text += proseWord(random) + (w > 1 ? " " : "");
                }
                text += "\n\n";
            } else if (kind < 15) {  // a list
                for (std::size_t item = random.between(2, 6); item > 0; --item) {
                    text += random.chance(0.3) ? "- [ ] " : "- ";
                    written += sentence(random, text, random.between(3, 12));
                    text += "\n";
                }
                text += "\n";
            } else if (kind < 16) {  // a code block
                text += "```python\n";
                for (std::size_t line = random.between(3, 12); line > 0; --line, written += 4) {
                    text += fmt::format("    {} = {}_{}({}, \"{}\")  # {}\n", rare_[random.next() % 500],
                                        proseWord(random), rare_[random.next() % 2000], random.next() % 1000,
                                        proseWord(random), proseWord(random));
                }
                text += "```\n\n";
            } else if (kind < 18) {  // accented words in the prose
                for (std::size_t w = random.between(6, 16); w > 0; --w, ++written) {
                    text +=
                        random.chance(0.4) ? accented_[random.next() % accented_.size()] : proseWord(random);
                    text += ' ';
                }
                text += "\n\n";
            } else if (kind < 19) {  // a line in Chinese or Japanese
                for (std::size_t run = random.between(2, 6); run > 0; --run, ++written) {
                    appendCjk(random, text, random.between(2, 8));
                    text += run > 1 ? "，" : "。\n\n";
                }
            } else {  // a line with emoji
                for (std::size_t w = random.between(4, 10); w > 0; --w, ++written) {
                    text += random.chance(0.3) ? emoji_[random.next() % emoji_.size()] : proseWord(random);
                    text += ' ';
                }
                text += "\n\n";
            }
        }
    }

    std::filesystem::path root_;
    int notes_;
    std::vector<std::string> common_;
    std::vector<std::string> rare_;
    std::vector<std::string> accented_;
    std::vector<std::string> emoji_;
    std::vector<double> cumulative_;
};

}  // namespace qm::bench
