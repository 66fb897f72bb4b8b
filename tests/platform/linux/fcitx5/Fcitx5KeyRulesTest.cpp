// What the fcitx5 module holds back without asking the program, and the
// words of its line protocol.

#include <string>

#include <gtest/gtest.h>

#include "platform/linux/fcitx5/Fcitx5KeyRules.h"
#include "platform/linux/fcitx5/Fcitx5Wire.h"

namespace qm {
namespace {

constexpr std::uint32_t shift = Fcitx5KeyRules::shiftMask;
constexpr std::uint32_t control = Fcitx5KeyRules::controlMask;
constexpr std::uint32_t super = Fcitx5KeyRules::superMask;
constexpr std::uint32_t alt = Fcitx5KeyRules::altMask;
constexpr std::uint32_t space = 0x20, returnKey = 0xff0d, tab = 0xff09, shiftL = 0xffe1, escape = 0xff1b;

TEST(Fcitx5KeyRulesTest, HoldsTheKeysTheProgramSaidItMayTake)
{
    struct Case {
        const char* what;
        std::uint8_t reasons;
        std::uint32_t keysym;
        std::uint32_t evdev;
        std::uint32_t state;
        bool held;
    };
    const std::uint32_t pick = control;
    const Case cases[] = {
        {"nothing allowed: a Space passes", 0, space, 57, 0, false},
        {"a trigger can complete: Space", Fcitx5KeyRules::triggerCanComplete, space, 57, 0, true},
        {"a trigger can complete: Return", Fcitx5KeyRules::triggerCanComplete, returnKey, 28, 0, true},
        {"a trigger can complete: a letter passes", Fcitx5KeyRules::triggerCanComplete, 'a', 30, 0, false},
        {"every typing key: a letter", Fcitx5KeyRules::everyTypingKey, 'a', 30, 0, true},
        {"every typing key: Escape", Fcitx5KeyRules::everyTypingKey, escape, 1, 0, true},
        {"every typing key but a modifier", Fcitx5KeyRules::everyTypingKey, shiftL, 42, 0, false},
        {"suggestions: Tab", Fcitx5KeyRules::suggestionsShowing, tab, 15, 0, true},
        {"suggestions: a digit with the pick modifier", Fcitx5KeyRules::suggestionsShowing, '2', 3, pick,
         true},
        {"suggestions: a digit alone passes", Fcitx5KeyRules::suggestionsShowing, '2', 3, 0, false},
        {"suggestions: 7 is no pick", Fcitx5KeyRules::suggestionsShowing, '7', 8, pick, false},
        {"shortcuts: Super+Alt+Space", Fcitx5KeyRules::shortcuts, space, 57, super | alt, true},
        {"shortcuts: Super+Alt+Shift+Space", Fcitx5KeyRules::shortcuts, space, 57, super | alt | shift, true},
        {"shortcuts: Super+0", Fcitx5KeyRules::shortcuts, '0', 11, super, true},
        {"shortcuts: Super+Alt+0 is no mute", Fcitx5KeyRules::shortcuts, '0', 11, super | alt, false},
        {"shortcuts: Super+Space alone is none", Fcitx5KeyRules::shortcuts, space, 57, super, false},
        {"shortcuts: Super told as Super2", Fcitx5KeyRules::shortcuts, space, 57, (1U << 26) | alt, true},
        {"shortcuts: Space alone passes", Fcitx5KeyRules::shortcuts, space, 57, 0, false},
        // After a suggestion's space only what would drop or replace it.
        {"suggestion space: Space", Fcitx5KeyRules::suggestionSpace, space, 57, 0, true},
        {"suggestion space: a comma", Fcitx5KeyRules::suggestionSpace, ',', 51, 0, true},
        {"suggestion space: a full stop", Fcitx5KeyRules::suggestionSpace, '.', 52, 0, true},
        {"suggestion space: Shift+1 is !", Fcitx5KeyRules::suggestionSpace, '!', 2, shift, true},
        {"suggestion space: Shift+; is :", Fcitx5KeyRules::suggestionSpace, ':', 39, shift, true},
        {"suggestion space: a slash passes", Fcitx5KeyRules::suggestionSpace, '/', 53, 0, false},
        {"suggestion space: a letter passes", Fcitx5KeyRules::suggestionSpace, 'n', 49, 0, false},
        {"suggestion space: BackSpace passes", Fcitx5KeyRules::suggestionSpace, 0xff08, 14, 0, false},
        {"suggestion space: a dash passes", Fcitx5KeyRules::suggestionSpace, '-', 12, 0, false},
    };
    for (const Case& test : cases) {
        Fcitx5KeyRules rules;
        rules.reasons = test.reasons;
        rules.pickState = pick;
        rules.shortcutState = super | alt;
        rules.muteState = super;
        EXPECT_EQ(rules.swallowable(test.keysym, test.evdev, test.state), test.held) << test.what;
    }
}

TEST(Fcitx5KeyRulesTest, GuessesATriggerFormingFromWhatReachedTheField)
{
    const Fcitx5KeyRules rules;
    EXPECT_TRUE(rules.mayCompleteTrigger(U"héllo //note"));
    EXPECT_TRUE(rules.mayCompleteTrigger(U"😀//n"));
    EXPECT_FALSE(rules.mayCompleteTrigger(U"héllo //"));
    EXPECT_FALSE(rules.mayCompleteTrigger(U"//note done"));
    EXPECT_FALSE(rules.mayCompleteTrigger(U"a/b/c"));
    EXPECT_FALSE(rules.mayCompleteTrigger(U""));
}

TEST(Fcitx5KeyRulesTest, TakesTextOutOnlyOnceTheFieldShowsWhatReachedIt)
{
    using Removal = Fcitx5KeyRules::Removal;
    struct Case {
        const char* what;
        std::u32string_view before;
        std::u32string_view typed;
        bool final;
        Removal removal;
    };
    const Case cases[] = {
        {"the field shows the keys", U"é😀 //note", U"é😀 //note", false, Removal::remove},
        {"the field shows more than the module saw", U"start é😀 //note", U"//note", false, Removal::remove},
        {"a trigger typed and taken back before, told late", U"//note", U"é😀 //note", false, Removal::wait},
        {"the keys not there yet", U"é😀 //no", U"é😀 //note", false, Removal::wait},
        {"told late, the wait over: the text decides", U"//note", U"é😀 //note", true, Removal::remove},
        {"the wait over, no trigger", U"é😀 //no", U"é😀 //note", true, Removal::notThere},
        {"the field changed what was typed, the wait over", U"É😀 //note", U"é😀 //note", true,
         Removal::remove},
    };
    for (const Case& test : cases) {
        EXPECT_EQ(Fcitx5KeyRules::removal(test.before, U"//note", test.typed, test.final), test.removal)
            << test.what;
    }
}

TEST(Fcitx5WireTest, TextsTravelAsOneWordEach)
{
    for (const std::string text : {"", "plain", "two words", "line\nbreak", "back\\slash\\s", "é😀 \r\n"}) {
        const std::string line = Fcitx5Wire::line({"commit", Fcitx5Wire::escape(text), "7"});
        ASSERT_EQ(line.back(), '\n');
        const auto words = Fcitx5Wire::words(std::string_view(line).substr(0, line.size() - 1));
        ASSERT_EQ(words.size(), 3u) << text;
        EXPECT_EQ(Fcitx5Wire::unescape(words[1]), text);
        EXPECT_EQ(words[2], "7");
    }
}

}  // namespace
}  // namespace qm
