#include "platform/linux/ibus/IBusPostedOrder.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Text.h"

namespace qm {
namespace {

// What reached the client, in order: "+xy" is an edit committing "xy", "key"
// a forwarded press.
class SentLog {
public:
    IBusPostedOrder::SendEdit editSender()
    {
        return [this](std::u16string_view text) { lines.push_back("+" + text::toUtf8(text)); };
    }
    IBusPostedOrder::ForwardKeys key(bool surelyChanges = true)
    {
        return [this, surelyChanges] {
            lines.push_back("key");
            return IBusPostedOrder::Forwarded{1, surelyChanges};
        };
    }
    std::vector<std::string> lines;
};

// Text after text waits for the client's word on the first (it would replace
// it), and what comes meanwhile joins one edit; a key goes at once unless
// something waits before it, and what goes by the input method after it
// waits for its change.
TEST(IBusPostedOrder, SendsOneEditAtATimeAndTextAfterAKeyOnceItsChangeIsTold)
{
    SentLog sent;
    IBusPostedOrder order(sent.editSender());
    order.commit(u"w");
    order.commit(u"x");  // waits for the first, joins nothing sent
    order.commit(u"y");
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"+w"}));
    order.fieldChanged();
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"+w", "+xy"}));
    order.fieldChanged();
    EXPECT_FALSE(order.holding());

    order.forward(sent.key());
    order.commit(u"é");
    order.forward(sent.key());  // behind the text that waits
    EXPECT_EQ(sent.lines.back(), "key");
    EXPECT_EQ(sent.lines.size(), 3u);
    order.fieldChanged();
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"+w", "+xy", "key", "+é", "key"}));
    EXPECT_EQ(order.unconfirmed(), 2u);
    order.release();
    EXPECT_EQ(order.unconfirmed(), 0u);
    order.commit(u"z");
    EXPECT_EQ(sent.lines.back(), "+z");
}

// A report of keys the person typed just before the edit went, still on its
// way then, is not the edit's: the next edit waits for the change the first
// one makes (the client would apply only the second of two in one batch).
// A change the client tells without its text (a caret moved) is taken for
// the edit's, and so is any change for a forwarded key.
TEST(IBusPostedOrder, WaitsForTheChangeAnEditMakesNotAReportOfKeysTypedBefore)
{
    SentLog sent;
    IBusPostedOrder order(sent.editSender());
    order.commit(u"ab");
    order.commit(u"c");
    order.fieldChanged(+1);  // the last key of the trigger, reported late
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"+ab"}));
    order.fieldChanged(+2);
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"+ab", "+c"}));
    order.commit(u"x👍");  // two code points, three UTF-16 units
    order.fieldChanged(+2);
    EXPECT_EQ(sent.lines.size(), 2u);
    order.fieldChanged();
    EXPECT_EQ(sent.lines.back(), "+x👍");
    order.forward(sent.key());
    order.fieldChanged(+2);
    EXPECT_EQ(order.unconfirmed(), 1u);
    order.fieldChanged(-5);
    EXPECT_EQ(order.unconfirmed(), 0u);
}

// What the person typed went to the field by the engine's own road: until
// the field shows it, neither an edit nor a key goes (either would land
// before the text), and what came meanwhile joins one edit. A report while
// the typing is still unshown opens nothing; once shown, a report opens the
// gate.
TEST(IBusPostedOrder, SendsNothingBeforeTheFieldShowsWhatThePersonTyped)
{
    SentLog sent;
    bool typingUnshown = true;
    IBusPostedOrder order(sent.editSender(), [&typingUnshown] { return typingUnshown; });
    order.commit(u"a");
    order.commit(u"b");
    order.forward(sent.key());
    EXPECT_TRUE(sent.lines.empty());
    EXPECT_TRUE(order.holding());
    order.fieldChanged(+1);
    EXPECT_TRUE(sent.lines.empty());
    typingUnshown = false;
    order.fieldChanged(+1);
    EXPECT_EQ(sent.lines, (std::vector<std::string>{"+ab", "key"}));

    typingUnshown = true;
    order.release();
    order.commit(u"x");
    EXPECT_EQ(sent.lines.size(), 2u);
    typingUnshown = false;
    order.release();
    EXPECT_EQ(sent.lines.back(), "+x");
}

// The caller's quiet bound is for what may never be told: a key that may
// change nothing, or a report the awaited edit did not make alone. An edit
// or a key that surely changes the field is waited for however long.
TEST(IBusPostedOrder, TellsWhenWhatItAwaitsMayNeverBeTold)
{
    SentLog sent;
    IBusPostedOrder order(sent.editSender());
    order.forward(sent.key(true));
    order.commit(u"ab");
    EXPECT_FALSE(order.awaitsWhatMayNotCome());
    order.fieldChanged();
    EXPECT_EQ(sent.lines.back(), "+ab");
    EXPECT_FALSE(order.awaitsWhatMayNotCome());
    order.fieldChanged(+3);  // the edit and a character typed meanwhile
    EXPECT_TRUE(order.awaitsWhatMayNotCome());
    order.release();

    order.forward(sent.key(true));
    order.forward(sent.key(false));
    order.commit(u"c");
    EXPECT_TRUE(order.awaitsWhatMayNotCome());
    order.fieldChanged();
    EXPECT_TRUE(order.awaitsWhatMayNotCome());
    order.fieldChanged();
    EXPECT_EQ(sent.lines.back(), "+c");
    EXPECT_FALSE(order.awaitsWhatMayNotCome());
}

}  // namespace
}  // namespace qm
