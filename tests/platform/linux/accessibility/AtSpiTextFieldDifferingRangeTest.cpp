#include <gtest/gtest.h>

#include "base/Text.h"
#include "platform/linux/accessibility/AtSpiTextField.h"

namespace qm {
namespace {

// A whole value is written as an edit of only what differs: taking the
// trigger out must stay a pure delete (a field that ignores deletes would
// otherwise gain a second copy of its text), and no edit may begin or end
// between the two halves of one character.
TEST(AtSpiTextFieldDifferingRangeTest, EditsOnlyWhatDiffersAndWholeCharacters)
{
    struct Case {
        const char* from;
        const char* to;
        std::int64_t location;
        std::int64_t length;
    };
    const Case cases[] = {
        {"h\u00e9llo (//note", "h\u00e9llo (", 7, 6},  // the trigger at the end
        {"say //note there", "say  there", 4, 6},      // in the middle
        {"same", "same", 4, 0},                        // nothing to do
        {"", "new", 0, 0},                             // an empty field
        {"abc", "", 0, 3},                             // cleared
        {"aa", "aaa", 2, 0},                           // repeated letters: one insert
        {"\U0001F44D//note", "\U0001F44D", 2, 6},      // after a two-unit character
        {"x\U0001F44D", "x\U0001F44E", 1, 2},          // two characters sharing a first unit
        {"\U0001F44Dz", "\U0001F44Ez", 0, 2},          // the same, with a common end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const AXTextRange range = AtSpiTextField::differingRange(text::toUtf16(c.from), text::toUtf16(c.to));
        EXPECT_EQ(range.location, c.location);
        EXPECT_EQ(range.length, c.length);
    }
}

}  // namespace
}  // namespace qm
