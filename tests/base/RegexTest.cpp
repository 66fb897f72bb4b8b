#include "base/Regex.h"

#include <chrono>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/Log.h"
#include "base/Text.h"

namespace qm {
namespace {

using Ranges = std::vector<std::optional<Utf16Range>>;

struct FirstMatchCase {
    const char* name;
    std::string pattern;
    Regex::Options options;
    std::string text;
    std::optional<Ranges> expected;  // nothing: no match
};

class RegexFirstMatchTest : public ::testing::TestWithParam<FirstMatchCase> {};

TEST_P(RegexFirstMatchTest, FindsTheExpectedRanges)
{
    const auto& c = GetParam();
    std::string error;
    const auto regex = Regex::compile(c.pattern, c.options, &error);
    ASSERT_TRUE(regex) << error;
    const auto match = regex->firstMatch(c.text);
    ASSERT_EQ(match.has_value(), c.expected.has_value());
    EXPECT_EQ(regex->hasMatch(c.text), c.expected.has_value());
    if (match) {
        EXPECT_EQ(match->ranges, *c.expected);
        // The same search over UTF-16 gives the same positions.
        EXPECT_EQ(regex->firstMatch(text::toUtf16(c.text))->ranges, *c.expected);
    }
}

const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466";

INSTANTIATE_TEST_SUITE_P(
    Cases, RegexFirstMatchTest,
    ::testing::Values(
        FirstMatchCase{"Lookbehind",
                       R"((?<![\d.])(\d+)(?![\d.]))",
                       {},
                       "3.5 + 12",
                       Ranges{Utf16Range{6, 2}, Utf16Range{6, 2}}},
        FirstMatchCase{"InlineCaseFlag",
                       R"((?i)(\d+(?:\.\d+)?)\s*%\s*of\s*(\d+(?:\.\d+)?))",
                       {},
                       "x 15 % OF 847",
                       Ranges{Utf16Range{2, 11}, Utf16Range{2, 2}, Utf16Range{10, 3}}},
        FirstMatchCase{"NoInlineFlagMeansCaseMatters", R"(\d+\s*%\s*of)", {}, "15% OF", std::nullopt},
        FirstMatchCase{"CaseInsensitiveOption",
                       "hello",
                       {.caseInsensitive = true},
                       "say HeLLo",
                       Ranges{Utf16Range{4, 5}}},
        FirstMatchCase{
            "WordBoundaryAroundAccentedWord", R"(\bcafé\b)", {}, "un café noir", Ranges{Utf16Range{3, 4}}},
        FirstMatchCase{"NoWordBoundaryInsideAccentedWord", R"(\bfé\b)", {}, "café", std::nullopt},
        FirstMatchCase{"WordBoundaryBeforeCyrillic", R"(\bмир\b)", {}, "миру мир", Ranges{Utf16Range{5, 3}}},
        FirstMatchCase{"UnicodeDigits", R"(\d+)", {}, "x\u0663\u0664y", Ranges{Utf16Range{1, 2}}},
        FirstMatchCase{"UnicodeSpace", R"(a\s+b)", {}, "a\u3000\u00A0b", Ranges{Utf16Range{0, 4}}},
        FirstMatchCase{"RangeAfterEmoji", "note", {}, "\U0001F600 note", Ranges{Utf16Range{3, 4}}},
        FirstMatchCase{
            "RangeAfterFamilyAndFlag", "x", {}, kFamily + "\U0001F1E9\U0001F1EAx", Ranges{Utf16Range{15, 1}}},
        FirstMatchCase{"RangeAfterInvalidByte",
                       "b",
                       {},
                       "\xFF"
                       "b",
                       Ranges{Utf16Range{1, 1}}},
        FirstMatchCase{
            "AbsentGroup", "(a)|(b)", {}, "b", Ranges{Utf16Range{0, 1}, std::nullopt, Utf16Range{0, 1}}},
        FirstMatchCase{"BackReference",
                       R"(\b([a-zA-Z]+)\s+\1\b)",
                       {},
                       "is the the end",
                       Ranges{Utf16Range{3, 7}, Utf16Range{3, 3}}},
        FirstMatchCase{"NegativeLookaheadAcrossText",
                       R"((?i)\bDELETE\s+FROM\s+\w+\b(?!.*\bWHERE\b))",
                       {},
                       "delete from users where id = 1",
                       std::nullopt},
        FirstMatchCase{"AnchorsOnlyAtTextEnds", "^b", {}, "a\nb", std::nullopt},
        FirstMatchCase{
            "AnchorsMatchLines", "^b$", {.anchorsMatchLines = true}, "a\nb\nc", Ranges{Utf16Range{2, 1}}},
        FirstMatchCase{"DotStopsAtLineEnd", "a.b", {}, "a\nb", std::nullopt},
        FirstMatchCase{"DotMatchesLineSeparators",
                       "a.b",
                       {.dotMatchesLineSeparators = true},
                       "a\nb",
                       Ranges{Utf16Range{0, 3}}},
        FirstMatchCase{"LiteralLineFeedInClass",
                       "([^.!?\n]{5,100})",
                       {},
                       "ab\ncdefgh.",
                       Ranges{Utf16Range{3, 6}, Utf16Range{3, 6}}},
        FirstMatchCase{"EmptyText", "x*", {}, "", Ranges{Utf16Range{0, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RegexTest, ListsEveryMatchInOrder)
{
    const auto spaces = Regex::compile(R"(\s+)");
    ASSERT_TRUE(spaces);
    const auto matches = spaces->allMatches("a  b\tc\U0001F600 d");
    ASSERT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].range(), (Utf16Range{1, 2}));
    EXPECT_EQ(matches[1].range(), (Utf16Range{4, 1}));
    EXPECT_EQ(matches[2].range(), (Utf16Range{8, 1}));

    // Empty matches advance one position at a time and the list ends.
    const auto empty = Regex::compile("x*");
    ASSERT_TRUE(empty);
    const auto emptyMatches = empty->allMatches("ab");
    ASSERT_EQ(emptyMatches.size(), 3u);
    EXPECT_EQ(emptyMatches[2].range(), (Utf16Range{2, 0}));

    const auto hashtags = Regex::compile("#([a-zA-Z][a-zA-Z0-9_-]{2,30})");
    ASSERT_TRUE(hashtags);
    const std::string text = "\U0001F4DD #plan and #go or #todo";
    std::vector<std::string> topics;
    for (const auto& m : hashtags->allMatches(text)) {
        topics.emplace_back(*text::utf8Slice(text, *m.group(1)));
    }
    EXPECT_EQ(topics, (std::vector<std::string>{"plan", "todo"}));
}

TEST(RegexTest, GroupAccessorIsSafeForAnyIndex)
{
    const auto regex = Regex::compile("(a)(b)?");
    ASSERT_TRUE(regex);
    EXPECT_EQ(regex->captureGroupCount(), 2u);
    const auto match = regex->firstMatch("ac");
    ASSERT_TRUE(match);
    EXPECT_EQ(match->group(0), (Utf16Range{0, 1}));
    EXPECT_EQ(match->group(1), (Utf16Range{0, 1}));
    EXPECT_EQ(match->group(2), std::nullopt);
    EXPECT_EQ(match->group(3), std::nullopt);
}

TEST(RegexTest, ReplacesWithTemplates)
{
    struct Case {
        std::string pattern;
        std::string text;
        std::string replacement;
        std::string expected;
    };
    const Case cases[] = {
        {R"(\s+)", "  tea   25m \u3000 now ", " ", " tea 25m now "},
        {R"((\w+)@(\w+))", "me@home, you@work", "$2/$1", "home/me, work/you"},
        {R"((\d+))", "7 and 12", R"(\$$1)", "$7 and $12"},
        {R"((?<![\d.])(\d+)(?![\d.]))", "2^10+1.5", "$1.0", "2.0^10.0+1.5"},
        {"\U0001F600", "a\U0001F600b\U0001F600", "\u00E9", "a\u00E9b\u00E9"},
        {"zzz", "no match here", "x", "no match here"},
        // A template that names no group is refused, leaving the text as it was.
        {"(a)", "banana", "$x", "banana"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " → " + c.replacement);
        const auto regex = Regex::compile(c.pattern);
        ASSERT_TRUE(regex);
        EXPECT_EQ(regex->replaceAll(c.text, c.replacement), c.expected);
    }
}

TEST(RegexTest, ReportsPatternsThatDoNotCompile)
{
    for (const std::string pattern : {"(", "[a-", "a{2,1}", "(?<=a+)b", "\\", "*x", "(?<name"}) {
        SCOPED_TRACE(pattern);
        std::string error;
        EXPECT_FALSE(Regex::compile(pattern, &error));
        EXPECT_NE(error.find("The value “" + pattern + "” is invalid."), std::string::npos) << error;
        EXPECT_NE(error.find("U_REGEX_"), std::string::npos) << error;
    }
    EXPECT_FALSE(Regex::compile("("));
}

TEST(RegexTest, AbandonsCatastrophicBacktrackingPromptly)
{
    const std::string victim = std::string(40, 'a') + "!";
    using Search = std::function<bool(const Regex&)>;
    const std::pair<std::string, Search> cases[] = {
        {"(a+)+$", [&](const Regex& r) { return !r.hasMatch(victim); }},
        {"(a|aa)+$", [&](const Regex& r) { return r.allMatches(victim).empty(); }},
        {"(x+x+)+y|(a+)+$", [&](const Regex& r) { return r.replaceAll(victim, "x") == victim; }},
    };
    for (const auto& [pattern, searchFindsNothing] : cases) {
        SCOPED_TRACE(pattern);
        const auto regex = Regex::compile(pattern);
        ASSERT_TRUE(regex);
        Log::Capture log;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_TRUE(searchFindsNothing(*regex));
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(log.count("⚠️ Regex: search abandoned"), 1u);
        // Neither the pattern nor the text reaches the log.
        EXPECT_FALSE(log.contains("aaaa"));
        EXPECT_FALSE(log.contains(pattern));
    }
}

TEST(RegexTest, KeepsMatchesFoundBeforeAnAbandonedSearch)
{
    const auto regex = Regex::compile("(a+)+$|ok");
    ASSERT_TRUE(regex);
    Log::Capture log;
    const auto matches = regex->allMatches("ok " + std::string(40, 'a') + "!");
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].range(), (Utf16Range{0, 2}));
}

TEST(RegexTest, LongOrdinaryTextsAreNotCutShort)
{
    std::string text;
    while (text.size() < 1'000'000) {
        text += "the quick brown fox 12345 jumps over ";
    }
    text += "AKIAABCDEFGHIJKLMNOP";
    const auto key = Regex::compile(R"(\bAKIA[0-9A-Z]{16}\b)");
    ASSERT_TRUE(key);
    Log::Capture log;
    const auto match = key->firstMatch(text);
    ASSERT_TRUE(match);
    EXPECT_EQ(match->range().location, text::utf16Length(text) - 20);
    EXPECT_FALSE(log.contains("abandoned"));
}

TEST(RegexTest, OneCompiledRegexServesManyThreads)
{
    const auto regex = Regex::compile(R"((?i)(\d+)\s*(h|m|s)(?![a-z]))");
    ASSERT_TRUE(regex);
    std::vector<std::thread> threads;
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                const std::string prefix(static_cast<std::size_t>((t + i) % 7), 'x');
                const std::string number = std::to_string(t * 1000 + i);
                const auto match = regex->firstMatch(prefix + " " + number + "M tea");
                const auto expected = Utf16Range{prefix.size() + 1, number.size()};
                if (!match || match->group(1) != expected ||
                    regex->allMatches(number + "h " + number + "s").size() != 2) {
                    ++failures[static_cast<std::size_t>(t)];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(8, 0));
}

}  // namespace
}  // namespace qm
