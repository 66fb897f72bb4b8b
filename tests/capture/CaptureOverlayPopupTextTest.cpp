/*
 * Checks CaptureOverlayPopupText::make, which turns a target name and an overlay view model into
 * one text line, the lines below it and the optional index of the highlighted row. The first test
 * runs one table of models covering a banner, a configuration error, a confirmed target, picker
 * rows with and without matches, a calculator result, no header and control characters. The second
 * checks how a message longer than maxMessageCharacters is shortened.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture/CaptureOverlayPopupText.h"

namespace qm {
namespace {

using Model = CaptureOverlayViewModel;
using Header = Model::Header;
using Row = Model::PickerRow;

// A model holding only a message, other fields left at their defaults.
Model withMessage(std::string message)
{
    Model model;
    model.messageText = std::move(message);
    return model;
}

TEST(CaptureOverlayPopupTextTest, DrawsTheOverlayAsOneLineOverRows)
{
    // An empty message shows the banner title and detail joined as one hint, followed by the
    // placeholder.
    Model empty;
    empty.header = Header{Header::Kind::banner, "QUICK CAPTURE", "Appends"};
    empty.placeholder = "buy milk on the way home";

    // Adding a configuration error replaces the message and the caret on the line and drops every
    // hint.
    Model error = empty;
    error.configErrorMessage = "Obsidian Vault Absolute Path is empty.";

    Model confirmed = withMessage("ship it");
    confirmed.header = Header{Header::Kind::confirmedTarget, "#random", "esc to undo"};

    Model picking = withMessage("r");
    picking.header = Header{Header::Kind::banner, "SLACK TARGET SELECTION", "#channels or @contacts"};
    picking.pickerRows = {Row{{"C1", "#general"}, Row::Icon::channel, false},
                          Row{{"C2", "#random"}, Row::Icon::channel, true},
                          Row{{"U1", "@ana"}, Row::Icon::person, false}};

    // The same picker with no rows left: the banner heading becomes the only hint.
    Model pickingNothing = picking;
    pickingNothing.pickerRows.clear();

    Model calc = withMessage("2+2");
    calc.calcResultLine = "= 4";

    Model plain;
    plain.placeholder = "Type message to capture...";

    // Each case gives the name written before the line and the expected line, lines below and
    // highlighted index.
    struct Case {
        const char* name;
        std::string targetName;
        Model model;
        CaptureOverlayPopupText expected;
    };
    // The highlighted index counts picker rows from zero: #random, the row marked true, gives 1.
    const std::vector<Case> cases = {
        {"empty message: the banner and the placeholder as hints",
         "note",
         empty,
         {"note \u25B8 \u2581", {"QUICK CAPTURE \u00B7 Appends", "buy milk on the way home"}, std::nullopt}},
        {"the configuration error alone, no caret",
         "obsidian",
         error,
         {"obsidian \u25B8 \u26A0\uFE0F Obsidian Vault Absolute Path is empty.", {}, std::nullopt}},
        {"the confirmed conversation on the line",
         "slack",
         confirmed,
         {"slack \u2192 #random \u25B8 ship it\u2581", {"esc to undo"}, std::nullopt}},
        {"the picker rows, the highlighted one marked",
         "slack",
         picking,
         {"slack \u25B8 r\u2581", {"#general", "#random", "@ana"}, 1}},
        {"no rows left: the heading as a hint",
         "slack",
         pickingNothing,
         {"slack \u25B8 r\u2581", {"SLACK TARGET SELECTION \u00B7 #channels or @contacts"}, std::nullopt}},
        {"the calculator's result after the caret",
         "calc",
         calc,
         {"calc \u25B8 2+2\u2581   = 4", {}, std::nullopt}},
        {"no header", "boom", plain, {"boom \u25B8 \u2581", {"Type message to capture..."}, std::nullopt}},
        {"line breaks and tabs show as marks",
         "note",
         withMessage("a\nb\tc"),
         {"note \u25B8 a\u23CEb\u21E5c\u2581", {}, std::nullopt}},
    };
    // SCOPED_TRACE labels any failure with the case it came from.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CaptureOverlayPopupText::make(c.targetName, c.model), c.expected);
    }
}

// The line keeps the end of a long message, where the caret is, and never
// cuts a character in two.
TEST(CaptureOverlayPopupTextTest, LongMessageShowsItsEnd)
{
    // The thumb counts as one character, so thumb plus limit letters is one over: it is dropped
    // and an ellipsis mark leads the kept letters. One letter fewer fits and shows whole. With a
    // "b" in front, only the "b" is dropped, and the thumb is kept whole though it spans two code
    // points.
    const std::size_t limit = CaptureOverlayPopupText::maxMessageCharacters;
    const std::string thumb = "\U0001F44D\U0001F3FD";  // one character, two code points
    const std::string message = thumb + std::string(limit, 'a');
    EXPECT_EQ(CaptureOverlayPopupText::make("note", withMessage(message)).line,
              "note \u25B8 \u2026" + std::string(limit, 'a') + "\u2581");

    const std::string fits = thumb + std::string(limit - 1, 'a');
    EXPECT_EQ(CaptureOverlayPopupText::make("note", withMessage(fits)).line,
              "note \u25B8 " + fits + "\u2581");

    const std::string cutBeforeThumb = "b" + thumb + std::string(limit - 1, 'a');
    EXPECT_EQ(CaptureOverlayPopupText::make("note", withMessage(cutBeforeThumb)).line,
              "note \u25B8 \u2026" + thumb + std::string(limit - 1, 'a') + "\u2581");
}

}  // namespace
}  // namespace qm
