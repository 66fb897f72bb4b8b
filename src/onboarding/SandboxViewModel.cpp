/*
 * Runs the practice sandbox: an editor matched for a trigger on a space, newline or Return, a
 * capture popup opened by a match or a chip, and a feed of simulated routings. A match cuts the
 * trigger off the editor's text and opens the popup. A routed submit adds one feed line, counts
 * the test, shows a HUD and closes the popup. The gate stays locked until the next popup opens, so
 * a second submit routes nothing. Every change ends in announce().
 */
#include "onboarding/SandboxViewModel.h"

#include <fmt/format.h>

#include "base/Log.h"
#include "base/Text.h"
#include "capture/CaptureTargetHints.h"
#include "capture/PassiveTriggerBuffer.h"
#include "onboarding/OnboardingCatalog.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/MainLoop.h"

namespace qm {

namespace {

// Counts characters as PassiveTriggerBuffer does over the UTF-16 form, not as bytes of the UTF-8
// string.
std::string withoutLastCharacters(const std::string& text, std::size_t count)
{
    PassiveTriggerBuffer characters(text::toUtf16(text));
    characters.removeLastCharacters(count);
    return characters.utf8();
}

bool endsWithTerminator(const std::string& text)
{
    // Only a final space or newline starts a match while typing; other keystrokes just update the
    // text.
    return !text.empty() && (text.back() == ' ' || text.back() == '\n');
}

}  // namespace

SandboxViewModel::SandboxViewModel(MainLoop& mainLoop, const Clock& clock, std::optional<Calendar> calendar)
    : mainLoop_(mainLoop), clock_(clock), calendar_(std::move(calendar))
{
}

void SandboxViewModel::announce()
{
    if (changed_) {
        changed_();
    }
}

void SandboxViewModel::editText(std::string text)
{
    // An unchanged echo neither evaluates nor announces.
    if (text == text_) {
        return;
    }
    text_ = std::move(text);
    // A view that echoes the text back while the trigger is being cut must not
    // start a second evaluation of the same keystroke.
    if (!evaluating_ && !captureActive_ && endsWithTerminator(text_)) {
        evaluateInput();
    }
    announce();
}

void SandboxViewModel::commitEditor()
{
    if (captureActive_) {
        return;
    }
    evaluateInput();
    // The subtitle promises Return as well as Space: Return after the bare
    // word opens the popup as the space would have.
    if (!captureActive_) {
        if (const auto bare = matcher_.matchBare(text_)) {
            openCapture(bare->command, bare->stripLength, "");
        }
    }
    announce();
}

void SandboxViewModel::evaluateInput()
{
    if (captureActive_ || evaluating_) {
        return;
    }
    evaluating_ = true;
    if (const auto found = matcher_.match(text_)) {
        openCapture(found->command, found->stripLength, "");
    }
    evaluating_ = false;
}

void SandboxViewModel::tapChip(const std::string& command, const std::string& seed)
{
    if (captureActive_) {
        return;
    }
    // A chip replaces whatever was typed: the editor is cleared, nothing is stripped, and the
    // chip's seed becomes the capture text.
    text_.clear();
    openCapture(command, 0, seed);
    announce();
}

std::string SandboxViewModel::capturePlaceholder() const
{
    return CaptureTargetHints::placeholder(captureCommand_, false);
}

void SandboxViewModel::editCaptureText(std::string text)
{
    if (text == captureText_) {
        return;
    }
    captureText_ = std::move(text);
    announce();
}

void SandboxViewModel::openCapture(const std::string& command, std::size_t stripLength,
                                   const std::string& seed)
{
    text_ = withoutLastCharacters(text_, stripLength);
    // Each new popup unlocks the gate the previous routed submit locked.
    gate_.isLocked = false;
    captureText_ = seed;
    captureCommand_ = command;
    captureActive_ = true;
    // The field takes the keyboard once the popup is on screen.
    mainLoop_.post(alive_.guard([this] {
        // The popup may be submitted or cancelled before this posted task runs; then focus is not
        // taken.
        if (captureActive_) {
            captureFocused_ = true;
            announce();
        }
    }));
    announce();
}

void SandboxViewModel::submitCapture()
{
    // A repeat submit after routing, before a new popup opens, does nothing.
    if (gate_.isLocked) {
        return;
    }
    // Copied because captureCommand_ is cleared below while the log and HUD still need it.
    const std::string command = captureCommand_;
    const double now = clock_.now();
    const auto line = makeFeedEntry(command, captureText_, now, &SandboxViewModel::destinationName,
                                    calendar_ ? *calendar_ : Calendar::current());
    // An empty command or whitespace-only text routes nothing and leaves the popup open with the
    // gate unlocked.
    if (!line) {
        return;
    }
    gate_.isLocked = true;
    // Where it went, never what was typed.
    Log::log(fmt::format("🧭 Onboarding: practice capture routed to {}", destinationName(command)));
    captureFocused_ = false;
    captureActive_ = false;
    captureCommand_.clear();
    captureText_.clear();
    // Newest entry first.
    logs_.insert(logs_.begin(), *line);
    ++testCount_;
    hudMessage_ = "Simulated Capture: " + destinationName(command) + "!";
    showHud_ = true;
    // Every routed capture hides the HUD 2.5 s after itself, whatever came since.
    mainLoop_.postAfter(hudDuration, alive_.guard([this] {
        showHud_ = false;
        announce();
    }));
    announce();
}

void SandboxViewModel::cancelCapture()
{
    captureActive_ = false;
    captureText_.clear();
    captureCommand_.clear();
    captureFocused_ = false;
    gate_.isLocked = false;
    announce();
}

std::string SandboxViewModel::destinationName(const std::string& command)
{
    for (const auto& row : OnboardingCatalog::sandboxTriggers()) {
        if (row.command == command) {
            return row.destination;
        }
    }
    // An unlisted command names itself, so its entry still reads "Routed to" followed by that
    // command.
    return command;
}

std::optional<std::string> SandboxViewModel::makeFeedEntry(const std::string& command,
                                                           const std::string& message, double timestamp,
                                                           const DestinationName& destination,
                                                           const Calendar& calendar)
{
    const std::string trimmed = text::trimmed(message);
    if (command.empty() || trimmed.empty()) {
        return std::nullopt;
    }
    const std::string name = destination(command);
    // destinationName never returns empty for a non-empty command, so only another naming function
    // stops the entry here.
    if (name.empty()) {
        return std::nullopt;
    }
    // E.g. command "calc", message "  15% of 200 " at 09:05:03 gives [09:05:03] Routed to
    // Calculator: "15% of 200".
    return "[" + calendar.format(timestamp, "HH:mm:ss") + "] Routed to " + name + ": \"" + trimmed + "\"";
}

}  // namespace qm
