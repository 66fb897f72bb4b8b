// Fields that answer the accessibility bus unlike their toolkit: Firefox's,
// whose text pads each character beyond the Basic Multilingual Plane, and one
// the person types into between two of the program's calls.
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/accessibility/AccessibilityBusSession.h"
#include "support/ChildProcess.h"
#include "support/LineReader.h"

namespace qm::test {
namespace {

using namespace std::chrono_literals;

// "héllo 👍 //note": 15 UTF-16 units, 14 code points; the trigger at 9.
const std::string emojiLine = "h\u00e9llo \U0001F44D //note";

// The fixture's window, its field named after `mode` and focused.
class OddField {
public:
    OddField(const std::string& mode, const std::string& text)
    {
        int output[2];
        int commands[2];
        if (pipe2(output, O_CLOEXEC) != 0 || pipe2(commands, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        ChildProcess::Options options;
        options.stdoutFd = output[1];
        options.keepOpen = {commands[0]};
        process_ = ChildProcess({"/usr/bin/env", "QT_QPA_PLATFORM=xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                                 QM_QT_ODD_TEXT_FIXTURE, mode, text, std::to_string(commands[0])},
                                options);
        close(output[1]);
        close(commands[0]);
        output_ = output[0];
        commands_ = commands[1];
        lines_ = LineReader(output_);
        if (!waitFor("ready", 15s)) {
            throw std::runtime_error("the fixture did not come up");
        }
    }
    ~OddField()
    {
        close(commands_);
        process_.stop();
        close(output_);
    }

    void arm()
    {
        const std::string line = "arm\n";
        ASSERT_EQ(write(commands_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        ASSERT_TRUE(waitFor("ok", 5s));
    }
    // Whether the fixture says `line` within `limit`; the field's text is kept.
    bool waitFor(const std::string& line, std::chrono::milliseconds limit)
    {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            const std::string next = lines_.next(100ms);
            if (next.starts_with("text: ")) {
                text_ = next.substr(6);
            }
            if (next == line) {
                return true;
            }
        }
        return false;
    }
    // The field's text once it is `expected`, else as it is after `limit`.
    std::string waitForText(const std::string& expected, std::chrono::milliseconds limit = 5s)
    {
        waitFor("text: " + expected, limit);
        return text_;
    }

private:
    ChildProcess process_;
    LineReader lines_;
    int output_ = -1;
    int commands_ = -1;
    std::string text_;
};

using AtSpiOddFieldTest = AccessibilityBusTest<>;

// Firefox puts U+FEFF after each emoji in the text it gives the bus: the
// field reads as the person sees it, in UTF-16 positions, and the trigger
// after an emoji goes by an edit of its exact range, nothing else with it.
TEST_F(AtSpiOddFieldTest, ReadsAndEditsAFieldThatPadsCharactersBeyondTheBasicPlane)
{
    OddField app("padded", emojiLine);
    const AXUIElement field = focusedField("padded");
    ASSERT_FALSE(field.isNull());
    EXPECT_EQ(read(field, AXAttribute::value).asString(), emojiLine);
    EXPECT_EQ(read(field, AXAttribute::numberOfCharacters).asInteger(), 15);
    EXPECT_EQ(read(field, AXAttribute::selectedTextRange).asRange(), (AXTextRange{15, 0}));
    AXValue emoji;
    EXPECT_EQ(
        field.copyParameterizedAttributeValue(AXAttribute::stringForRange, AXValue::range({6, 2}), emoji),
        AXError::success);
    EXPECT_EQ(emoji.asString(), "\U0001F44D");

    EXPECT_EQ(field.replaceRange({9, 6}, ""), AXError::success);
    EXPECT_EQ(app.waitForText("h\u00e9llo \U0001F44D "), "h\u00e9llo \U0001F44D ");
    EXPECT_EQ(read(field, AXAttribute::value).asString(), "h\u00e9llo \U0001F44D ");
}

// A BackSpace the person typed between the program's request for the text
// and its request for the count made the count one less: in a field that
// counts UTF-16 units, after an emoji that is the code points' count, and
// taken for the application's unit it put every later edit there one
// character off (the trigger's delete took the space before it and left its
// last letter).
TEST_F(AtSpiOddFieldTest, AKeyTypedBetweenTheReadsDoesNotSetTheApplicationsUnit)
{
    OddField app("racing", emojiLine + "!");
    const AXUIElement field = focusedField("racing");
    ASSERT_FALSE(field.isNull());
    app.arm();
    read(field, AXAttribute::value);
    ASSERT_EQ(app.waitForText(emojiLine), emojiLine);

    EXPECT_EQ(field.replaceRange({9, 6}, ""), AXError::success);
    EXPECT_EQ(app.waitForText("h\u00e9llo \U0001F44D "), "h\u00e9llo \U0001F44D ");
}

}  // namespace
}  // namespace qm::test
