#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "capture/EventTapCallGate.h"
#include "platform/keyboard/EventTap.h"
#include "platform/linux/ibus/IBusCaretPopup.h"
#include "platform/runtime/AliveToken.h"
#include "suggestions/AIPromptServices.h"
#include "suggestions/OverlayPanel.h"
#include "suggestions/SuggestionViewModel.h"

namespace qm {

class EventTapFactory;
class MainLoop;
class NotificationCenter;
class SyntheticEventPoster;
class UserDefaults;

// The inline suggestions and the AI prompt's card on GNOME Wayland, where no
// window of this program can sit at another application's caret: drawn as
// the input method's popup just below the caret, from the same content model
// as the panel on other desktops (SuggestionViewModel).
//
// The chips are rows of the popup's table: the title and the first line of
// the detail, the pick shortcut (its modifiers and number) as the row's
// label, the active one marked. The AI card is IBusAICardPopup's.
//
// Keys. The host field keeps the keyboard, so the panel takes what it needs
// on the keys' way there, with a tap placed ahead of every other (made again
// each time the panel shows, as the event tap may have been made since).
// While chips show, Up and Down move the mark and Return picks the marked
// chip; every other key goes on to the event tap, which picks by shortcut,
// cycles with Tab and clears with Esc as everywhere. While the AI card shows,
// every key but a lone modifier is taken, so none reaches the field, and
// handed in order to the main loop, where it edits the prompt through the
// prompt's notifications: text typed is appended, Delete takes a character
// off, Left and Right change the action, Return generates and then inserts
// the answer (AITextInserter, through the focused field), Esc cancels. A key
// typed after the one that closed the card, before the main loop closed it,
// is typed into the field in its place. This program's own keys always pass.
//
// Main thread, apart from the tap's callback, which reads one atomic and
// posts. The panel must go before the keyboard its tap is on.
class IBusSuggestionPanel final : public OverlayPanel {
public:
    // What to draw at the caret; nothing hides the popup.
    using PopupSink = std::function<void(std::optional<IBusCaretPopup>)>;

    // The most user-perceived characters of a detail line a row shows.
    static constexpr std::size_t maxDetailCharacters = 60;

    // Every reference must outlive the panel; `ai` answers the prompt.
    IBusSuggestionPanel(MainLoop& mainLoop, NotificationCenter& center, UserDefaults& defaults,
                        AIPromptServices ai, EventTapFactory& keyboard, SyntheticEventPoster& poster,
                        PopupSink popup);
    ~IBusSuggestionPanel() override;
    IBusSuggestionPanel(const IBusSuggestionPanel&) = delete;
    IBusSuggestionPanel& operator=(const IBusSuggestionPanel&) = delete;

    void setSuggestions(std::vector<SuggestionModel> suggestions, int activeIndex,
                        SelectionHandler selectionHandler) override;
    void show(const Rect& caret) override;
    void hide() override;

    const SuggestionViewModel* content() const override { return &model_; }

    // The popup the chips make, `activeIndex` marked; `labels` beside them.
    static IBusCaretPopup popupFor(const std::vector<SuggestionModel>& suggestions, int activeIndex,
                                   std::vector<std::u16string> labels = {});

private:
    // What the tap takes keys for.
    enum class Keys : std::uint8_t { none, chips, card };

    // The tap's thread.
    std::optional<KeyEvent> tapKey(const KeyEvent& event);
    // Main thread.
    void handleKey(const KeyEvent& event);
    void handleChipKey(const KeyEvent& event);
    void handleCardKey(const KeyEvent& event);
    void passOn(const KeyEvent& event);
    void placeTap();
    void draw();
    void send(std::optional<IBusCaretPopup> popup);

    MainLoop& mainLoop_;
    NotificationCenter& center_;
    UserDefaults& defaults_;
    EventTapFactory& keyboard_;
    SyntheticEventPoster& poster_;
    PopupSink popup_;
    SuggestionViewModel model_;
    SelectionHandler onSelect_;
    int selected_ = 0;
    bool shown_ = false;
    std::optional<IBusCaretPopup> shownPopup_;
    std::atomic<Keys> keys_{Keys::none};
    std::shared_ptr<EventTapCallGate> gate_ = std::make_shared<EventTapCallGate>();
    std::shared_ptr<EventTap> tap_;
    AliveToken alive_;
};

}  // namespace qm
