#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/accessibility/AtSpiKeyEcho.h"

namespace qm::test {
namespace {

using Kind = AtSpiKeyEcho::Kind;
using std::chrono::steady_clock;

// What happens, in order: a key told, or an application's event of a kind.
enum class Step { key, text, caret };

struct EchoCase {
    const char* name;
    std::vector<Step> steps;
    // Whether the text read after the steps finds the last key's echo.
    bool echoed;
};

// The caret moves and the text changes come by two ways, either first: the
// last key's echo is an event of either kind after it, but not a text
// change the key before still owed (its caret move came, its text change not
// yet). A read that finds no echo sits out the whole wait, and no more.
TEST(AtSpiKeyEchoTest, TellsTheLastKeysEchoFromTheOneBefore)
{
    const std::vector<EchoCase> cases = {
        {"caret move after the key", {Step::key, Step::caret}, true},
        {"text change after the key", {Step::key, Step::text}, true},
        {"text change, key before fully shown",
         {Step::key, Step::text, Step::caret, Step::key, Step::text},
         true},
        {"text change owed by the key before", {Step::key, Step::caret, Step::key, Step::text}, false},
        {"owed text change, then the key's own",
         {Step::key, Step::caret, Step::key, Step::text, Step::text},
         true},
        {"owed text change, then the key's caret move",
         {Step::key, Step::caret, Step::key, Step::text, Step::caret},
         true},
        {"events before the key only", {Step::key, Step::text, Step::caret, Step::key}, false},
    };
    for (const EchoCase& echoCase : cases) {
        SCOPED_TRACE(echoCase.name);
        // Long enough that a found echo always ends the read well before it.
        const auto wait = echoCase.echoed ? std::chrono::seconds(60) : std::chrono::milliseconds(300);
        AtSpiKeyEcho echo(wait);
        // The wait runs from the last key, told after this.
        const auto start = steady_clock::now();
        for (const Step step : echoCase.steps) {
            if (step == Step::key) {
                echo.noteKeyDelivered();
            } else {
                echo.heard(step == Step::text ? Kind::text : Kind::caret);
            }
        }
        echo.await(Kind::text);
        const auto took = steady_clock::now() - start;
        if (echoCase.echoed) {
            EXPECT_LT(took, std::chrono::seconds(30));
        } else {
            EXPECT_GE(took, wait);
        }
    }
}

}  // namespace
}  // namespace qm::test
