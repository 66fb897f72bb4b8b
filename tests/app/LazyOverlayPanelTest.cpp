/*
 * Checks that LazyOverlayPanel delays making its real panel until a call needs one, and then
 * passes every call on to it. The Rig's factory counts each make and logs "made". The
 * RecordingPanel it returns writes each call into the same log, so one vector shows both when the
 * panel was made and the order of the calls. Each case does a hide first, then one opening call,
 * then prepare, show and hide.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/LazyOverlayPanel.h"

namespace qm {
namespace {

// Logs each call as text. setSuggestions logs only the first suggestion's title, and at(0) throws
// on an empty list. It then calls the handler with the active index at once, which shows that the
// handler was passed through.
struct RecordingPanel final : OverlayPanel {
    explicit RecordingPanel(std::vector<std::string>& calls) : calls(calls) {}
    void setSuggestions(std::vector<SuggestionModel> suggestions, int activeIndex,
                        SelectionHandler selectionHandler) override
    {
        calls.push_back("set " + suggestions.at(0).title + " " + std::to_string(activeIndex));
        selectionHandler(activeIndex);
    }
    void show(const Rect& caret) override
    {
        // Only the caret's x origin is logged, cut to an int, so Rect{{40, 10}, {0, 18}} logs
        // "show 40".
        calls.push_back("show " + std::to_string(static_cast<int>(caret.origin.x)));
    }
    void hide() override { calls.push_back("hide"); }
    std::vector<std::string>& calls;
};

// calls and made are declared before panel, so they exist before the factory lambda that captures
// this can run.
struct Rig {
    std::vector<std::string> calls;
    int made = 0;
    LazyOverlayPanel panel{[this] {
        ++made;
        calls.push_back("made");
        return std::make_shared<RecordingPanel>(calls);
    }};
};

// Nothing is made at start nor by a hide; the first call that needs the
// window makes it, once, and every call reaches it in order.
TEST(LazyOverlayPanelTest, TheWindowIsMadeByTheFirstCallThatNeedsItAndOnlyOnce)
{
    struct Case {
        const char* name;
        void (*first)(LazyOverlayPanel&, int& picked);
        std::vector<std::string> expected;
    };
    // The expected logs show two rules. A hide before the panel is made leaves no entry. prepare
    // makes the panel but is not logged itself, so in every case the later prepare adds nothing to
    // the log.
    const Case cases[] = {
        {"suggestions first",
         [](LazyOverlayPanel& panel, int& picked) {
             SuggestionModel milk;
             milk.title = "milk";
             panel.setSuggestions({milk}, 2, [&picked](int index) { picked = index; });
         },
         {"made", "set milk 2", "show 40", "hide"}},
        {"shown first",
         [](LazyOverlayPanel& panel, int&) {
             panel.show(Rect{{40, 10}, {0, 18}});
         },
         {"made", "show 40", "show 40", "hide"}},
        {"prepared first",
         [](LazyOverlayPanel& panel, int&) { panel.prepare(); },
         {"made", "show 40", "hide"}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.panel.hide();
        EXPECT_FALSE(rig.panel.isMade()) << c.name;
        int picked = -1;
        c.first(rig.panel, picked);
        EXPECT_TRUE(rig.panel.isMade()) << c.name;
        rig.panel.prepare();
        rig.panel.show(Rect{{40, 10}, {0, 18}});
        rig.panel.hide();
        EXPECT_EQ(rig.made, 1) << c.name;
        EXPECT_EQ(rig.calls, c.expected) << c.name;
        // Only this case sets picked; in the others it stays -1.
        if (std::string(c.name) == "suggestions first") {
            EXPECT_EQ(picked, 2) << "the selection handler reaches the panel";
        }
    }
}

}  // namespace
}  // namespace qm
