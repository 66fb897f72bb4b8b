/*
 * Shows suggestion chips or the AI prompt card as the input method's caret popup, and takes keys
 * for them through an event tap placed ahead of the others. setSuggestions feeds the view model,
 * whose change handler calls draw; draw picks what to show and stores in keys_ which keys the tap
 * should take. tapKey runs on the tap's thread, reads keys_, swallows what it wants and posts the
 * key-downs to the main loop, where handleKey routes them to chip or card handling, or types them
 * back into the field. send skips a popup equal to the last one sent.
 */
#include "app/linux/gnome/IBusSuggestionPanel.h"

#include <utility>

#include "app/linux/gnome/IBusAICardPopup.h"
#include "base/Text.h"
#include "capture/CaptureNotifications.h"
#include "platform/keyboard/EventTapFactory.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/keyboard/KeyEventFlags.h"
#include "platform/keyboard/SyntheticEventPoster.h"
#include "platform/notifications/NotificationCenter.h"
#include "platform/runtime/MainLoop.h"
#include "suggestions/AIPromptCard.h"
#include "suggestions/SuggestionShortcutText.h"

namespace qm {

namespace {

// The body's first line, trimmed and capped at maxDetailCharacters graphemes: a 75-grapheme line
// keeps 60 and gains an ellipsis, while one of 60 or fewer comes back whole.
std::string detailLine(const std::string& body)
{
    // With no newline, find returns npos and substr takes the whole body.
    const std::string line = text::trimmed(body.substr(0, body.find('\n')));
    if (text::graphemeCount(line) <= IBusSuggestionPanel::maxDetailCharacters) {
        return line;
    }
    return text::truncateGraphemes(line, IBusSuggestionPanel::maxDetailCharacters) + "\u2026";
}

// Modifier keys, and any flagsChanged event, always pass the tap, so a held Shift or Command still
// reaches the field and the event tap.
bool isModifier(const KeyEvent& event)
{
    switch (event.keyCode()) {
    case KeyCode::command:
    case KeyCode::shift:
    case KeyCode::option:
    case KeyCode::control:
    case KeyCode::rightOption:
        return true;
    default:
        return event.type() == KeyEventType::flagsChanged;
    }
}

// True only with none of Command, Control, Option or Shift held; Shift-Down, for example, is not
// taken as a chip move.
bool plain(const KeyEvent& event)
{
    return (event.modifierFlags() & (KeyEventFlags::command | KeyEventFlags::control |
                                     KeyEventFlags::alternate | KeyEventFlags::shift)) == 0;
}

}  // namespace

IBusSuggestionPanel::IBusSuggestionPanel(MainLoop& mainLoop, NotificationCenter& center,
                                         UserDefaults& defaults, AIPromptServices ai,
                                         EventTapFactory& keyboard, SyntheticEventPoster& poster,
                                         PopupSink popup)
    : mainLoop_(mainLoop), center_(center), defaults_(defaults), keyboard_(keyboard), poster_(poster),
      popup_(std::move(popup)), model_(mainLoop, center, defaults, std::move(ai))
{
    // Every model change redraws; the destructor clears this handler first, since it captures
    // this.
    model_.setChangeHandler([this] { draw(); });
}

IBusSuggestionPanel::~IBusSuggestionPanel()
{
    // Handler cleared, tap invalidated, then the gate closed; the callback holds its own share of
    // the gate, so it can still check it after the panel is gone.
    model_.setChangeHandler(nullptr);
    if (tap_) {
        tap_->invalidate();
    }
    gate_->close();
}

void IBusSuggestionPanel::setSuggestions(std::vector<SuggestionModel> suggestions, int activeIndex,
                                         SelectionHandler selectionHandler)
{
    // The mark and the handler are kept here for Return in handleChipKey; the handler is copied
    // before it is moved into the model below.
    selected_ = activeIndex;
    onSelect_ = selectionHandler;
    model_.setContent(std::move(suggestions), activeIndex, SuggestionShortcutText::modifierText(defaults_),
                      std::move(selectionHandler));
}

void IBusSuggestionPanel::show(const Rect&)
{
    // The tap is placed only on the first show after a hide; a show while already shown just
    // redraws.
    if (!shown_) {
        shown_ = true;
        placeTap();
    }
    draw();
}

void IBusSuggestionPanel::hide()
{
    shown_ = false;
    // Lowered before the popup goes, so the tap passes keys again at once; key-downs already
    // posted still reach handleKey, which types them into the field since shown_ is false.
    keys_.store(Keys::none, std::memory_order_release);
    send(std::nullopt);
}

void IBusSuggestionPanel::placeTap()
{
    // The previous tap is invalidated before the new one replaces it, so only one of them takes
    // keys.
    if (tap_) {
        tap_->invalidate();
    }
    tap_ = keyboard_.createTap(EventTap::Placement::headInsert, EventTap::Options::defaultTap,
                               eventMaskBit(KeyEventType::keyDown) | eventMaskBit(KeyEventType::keyUp),
                               [this, gate = gate_](const KeyEvent& event) -> std::optional<KeyEvent> {
                                   // A callback that finds the gate closed returns the key as it
                                   // came.
                                   const EventTapCallGate::Pass pass(*gate);
                                   if (!pass) {
                                       return event;
                                   }
                                   return tapKey(event);
                               });
}

std::optional<KeyEvent> IBusSuggestionPanel::tapKey(const KeyEvent& event)
{
    const Keys keys = keys_.load(std::memory_order_acquire);
    // Most keys leave here: nothing is being taken, the key is this program's own synthetic one,
    // or it is a modifier.
    if (keys == Keys::none || event.isOurs() || isModifier(event)) [[likely]] {
        return event;
    }
    // With chips only plain Up, Down, Return and keypad Enter are taken; with the card every key
    // left is.
    if (keys == Keys::chips) {
        const std::uint16_t code = event.keyCode();
        const bool ours = plain(event) && (code == KeyCode::upArrow || code == KeyCode::downArrow ||
                                           code == KeyCode::returnKey || code == KeyCode::keypadEnter);
        if (!ours) {
            return event;
        }
    }
    // Key-ups are swallowed but not posted; the main thread handles key-downs alone, and passOn
    // makes its own key-up.
    if (event.type() == KeyEventType::keyDown) {
        // The key is answered first; the main loop is woken afterwards.
        keyboard_.performAfterEvent([&mainLoop = mainLoop_, event,
                                     handle = alive_.guard([this](const KeyEvent& key) { handleKey(key); })] {
            mainLoop.post([event, handle]() mutable { handle(event); });
        });
    }
    // Both the taken key-down and its key-up are swallowed here.
    return std::nullopt;
}

void IBusSuggestionPanel::handleKey(const KeyEvent& event)
{
    // Routing goes by the state when the key is handled, not when it was tapped: a key taken for a
    // panel since hidden or emptied goes back to the field.
    if (shown_ && model_.isAIPromptMode()) {
        handleCardKey(event);
    } else if (shown_ && !model_.suggestions().empty()) {
        handleChipKey(event);
    } else {
        passOn(event);
    }
}

void IBusSuggestionPanel::handleChipKey(const KeyEvent& event)
{
    // count is above zero here: handleKey only comes for a non-empty list, so the modulo below is
    // safe from zero.
    const int count = static_cast<int>(model_.suggestions().size());
    switch (event.keyCode()) {
    case KeyCode::upArrow:
        // Wraps both ways: with 3 chips, Up from 0 gives (0 + 3 - 1) % 3 = 2, and Down from 2
        // gives 0.
        selected_ = (selected_ + count - 1) % count;
        draw();
        return;
    case KeyCode::downArrow:
        selected_ = (selected_ + 1) % count;
        draw();
        return;
    case KeyCode::returnKey:
    case KeyCode::keypadEnter:
        // Nothing happens with no handler or with a mark outside the list.
        if (onSelect_ && selected_ >= 0 && selected_ < count) {
            // A copy: the pick may hand the panel a new list while it runs.
            const SelectionHandler pick = onSelect_;
            pick(selected_);
        }
        return;
    default:
        // A key taken under another state (the card, say) lands here and goes back to the field.
        passOn(event);
    }
}

void IBusSuggestionPanel::handleCardKey(const KeyEvent& event)
{
    switch (event.keyCode()) {
    case KeyCode::returnKey:
    case KeyCode::keypadEnter:
        // Each card key becomes one of the prompt's notifications; the panel itself edits nothing.
        center_.post(CaptureNotifications::commitAIPrompt);
        return;
    case KeyCode::escape:
        center_.post(CaptureNotifications::cancelAIPrompt);
        return;
    case KeyCode::deleteKey:
        center_.post(CaptureNotifications::deleteAIPromptChar);
        return;
    case KeyCode::leftArrow:
        center_.post(CaptureNotifications::cycleAIActionLeft);
        return;
    case KeyCode::rightArrow:
        center_.post(CaptureNotifications::cycleAIActionRight);
        return;
    default:
        break;
    }
    // Text is appended only for keys that type text and hold neither Command nor Control; any
    // other taken key, such as Up or Tab, is dropped.
    if ((event.modifierFlags() & (KeyEventFlags::command | KeyEventFlags::control)) == 0 &&
        event.typesText()) {
        center_.post(CaptureNotifications::appendAIPromptChar, nullptr, UserInfo{{"text", event.text()}});
    }
}

void IBusSuggestionPanel::passOn(const KeyEvent& event)
{
    // Typed after the key that closed the panel, before the panel knew: the
    // field's, as if the panel had never taken it.
    poster_.post(event);
    // A key-up is made from the key-down, since the tap swallowed the real key-up without posting
    // it.
    KeyEvent release = event;
    release.setType(KeyEventType::keyUp);
    poster_.post(release);
}

void IBusSuggestionPanel::draw()
{
    // Nothing is drawn while hidden, so a model change after hide leaves the popup down.
    if (!shown_) {
        return;
    }
    if (model_.isAIPromptMode()) {
        // keys_ is stored before the popup is sent, so the tap takes card keys as soon as the card
        // is asked for.
        keys_.store(Keys::card, std::memory_order_release);
        send(IBusAICardPopup::make(AIPromptCard::make(model_)));
        return;
    }
    const auto& suggestions = model_.suggestions();
    if (suggestions.empty()) {
        // Nothing to show (an AI prompt not open yet, or closed): no empty popup.
        keys_.store(Keys::none, std::memory_order_release);
        send(std::nullopt);
        return;
    }
    // A mark outside the list, such as 4 after it shrinks to 2 chips, goes back to the first chip.
    if (selected_ < 0 || selected_ >= static_cast<int>(suggestions.size())) {
        selected_ = 0;
    }
    std::vector<std::u16string> labels;
    for (std::size_t i = 0; i < suggestions.size(); ++i) {
        const auto badge = model_.chip(static_cast<int>(i), false).badgeText();
        labels.push_back(badge ? text::toUtf16(*badge) : std::u16string());
    }
    // If any chip lacks a badge, no labels are sent at all, so the rows are never half labelled.
    if (std::ranges::any_of(labels, [](const std::u16string& label) { return label.empty(); })) {
        labels.clear();  // hints off: the desktop numbers the rows
    }
    keys_.store(Keys::chips, std::memory_order_release);
    send(popupFor(suggestions, selected_, std::move(labels)));
}

void IBusSuggestionPanel::send(std::optional<IBusCaretPopup> popup)
{
    // An equal popup is not sent again: a redraw with nothing changed reaches no sink, and a
    // second hide sends no second nothing.
    if (popup == shownPopup_) {
        return;
    }
    // Recorded even without a sink, so the comparison above stays right.
    shownPopup_ = popup;
    if (popup_) {
        popup_(std::move(popup));
    }
}

IBusCaretPopup IBusSuggestionPanel::popupFor(const std::vector<SuggestionModel>& suggestions, int activeIndex,
                                             std::vector<std::u16string> labels)
{
    IBusCaretPopup popup;
    for (const SuggestionModel& suggestion : suggestions) {
        std::string row = suggestion.title;
        if (suggestion.body) {
            // A first line that is empty after trimming adds nothing; otherwise the row reads
            // title, em dash, detail.
            if (const std::string detail = detailLine(*suggestion.body); !detail.empty()) {
                row += " \u2014 " + detail;
            }
        }
        popup.rows.push_back(text::toUtf16(row));
    }
    // A negative or too-large index leaves no row selected.
    if (activeIndex >= 0 && static_cast<std::size_t>(activeIndex) < suggestions.size()) {
        popup.selectedRow = static_cast<std::size_t>(activeIndex);
    }
    popup.labels = std::move(labels);
    return popup;
}

}  // namespace qm
