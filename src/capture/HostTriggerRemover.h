#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "capture/CaptureKeyBacklog.h"
#include "capture/HostTriggerStrip.h"
#include "platform/accessibility/AXTextRange.h"
#include "platform/accessibility/AXUIElement.h"

namespace qm {

class Accessibility;
class SyntheticEventPoster;
class Workspace;

// Removes a typed trigger from the host field: an Accessibility delete of its
// range, else a rewrite of a short plain value, else Delete keys. Where the
// field could be read, the Delete keys go only once the caret reads back
// alone at the trigger's end, and the field is read back after them, and
// none when the text read does not hold the trigger before the caret; where
// it could not be read, as many as the trigger has characters. Holds no
// state of its own; the capture router runs it on its transition queue,
// where Accessibility may wait for a slow application without holding up a
// key or the main thread.
class HostTriggerRemover {
public:
    // The longest wait for the focused element to answer during a removal.
    static constexpr float messagingTimeout = 0.02f;
    // At most this many Delete keys remove a trigger.
    static constexpr int maxBackspaces = 32;
    // The longest wait for a field's caret, or its text after Delete keys, to read back.
    static constexpr std::chrono::milliseconds selectionSettleTimeout{250};
    // The longest wait for the Delete keys posted to have reached the field.
    static constexpr std::chrono::milliseconds keysDeliveredTimeout{500};

    // Every reference must outlive the remover.
    HostTriggerRemover(Accessibility& accessibility, Workspace& workspace, SyntheticEventPoster& eventPoster);

    // Told, just before the edit, which field holds the trigger and the
    // UTF-16 offset where it begins: where the caret will be. Not told when
    // the field cannot be read and Delete keys take the trigger.
    using Located = std::function<void(const AXUIElement& element, std::int64_t triggerStart)>;

    // Asked just before each edit of the field (the Accessibility edit, the
    // Delete keys): false when the removal must give up, as when it took too
    // long or the keyboard went to another window meanwhile (Delete keys
    // would land there). The trigger then stays where it is.
    using Proceed = std::function<bool()>;

    // Removes `triggerBody` (as typed, `documentTriggerLength` characters in
    // the document) before the caret of the focused field, and with it what
    // reached the field after it (`delivered`: the terminator and the keys
    // after it that beat the keyboard's hold). Where the field can be read,
    // only what reads back there as the trigger and that text goes; where it
    // cannot, Delete keys take as many characters, and none when a key
    // delivered did something there that cannot be counted. Delete keys go
    // only to `window` (Workspace::frontmostWindowIdentifier when the trigger
    // was typed; 0: the window in front now), all or none. True when the
    // trigger, and that text, were taken out (or the Delete keys for them sent).
    bool remove(const std::string& triggerBody, int documentTriggerLength, const Located& located = {},
                const CaptureKeyBacklog::Delivered& delivered = {}, const Proceed& proceed = {},
                std::uint64_t window = 0) const;

    // "AXSelectedTextRange" of the element; nothing when unreadable or not a range.
    static std::optional<AXTextRange> selectedUTF16Range(const AXUIElement& element);
    // Deletes the range: by an edit of the range itself where the element has
    // one, else by selecting it and replacing the selection with nothing;
    // true when the edit (or both writes) succeeded.
    static bool applySelectedTextDelete(std::int64_t location, std::int64_t length,
                                        const AXUIElement& element);
    // Rewrites the element's whole value and puts the caret at `caretUTF16`
    // (clamped to the new value); false when the value write fails.
    static bool applyAXValue(const std::string& value, std::int64_t caretUTF16, const AXUIElement& element);

private:
    struct Attempt {
        enum class Outcome {
            stripped,    // the trigger is gone
            refused,     // the field was read and holds the trigger, but took no edit
            unreadable,  // the field could not be read, or tells no offsets to edit by
            notFound,    // the field was read and does not hold the trigger
            givenUp,     // no edit was made: `proceed` said no
        };
        Outcome outcome = Outcome::unreadable;
        std::optional<AXUIElement> element;
        std::u16string value;
        std::optional<HostTriggerStrip::Match> match;
    };

    // `inField`: the trigger and what followed it into the field.
    Attempt stripThroughAccessibility(const std::string& triggerBody, const std::string& inField,
                                      const Located& located, const Proceed& proceed) const;
    // True when the Delete keys went.
    bool backspaceOverReadTrigger(const Attempt& attempt, const Proceed& proceed, std::uint64_t window) const;
    // Whether `proceed` allows the next edit; logs the removal given up when not.
    static bool mayEdit(const Proceed& proceed);
    // False when none went: another window had the keyboard.
    bool postBackspaces(int documentTriggerLength, std::uint64_t window) const;
    // A password field: its value is one bullet per character.
    static bool isMasked(const AXUIElement& element);
    // Whether the caret reads back alone at the end of `match` with no
    // selection asked for earlier still to apply.
    static bool caretSettles(const AXUIElement& element, const HostTriggerStrip::Match& match);
    // Whether the field's text reads back as `expected` within the settle timeout.
    static bool valueReadsBack(const AXUIElement& element, const std::string& expected);
    // Whether `check` holds within `timeout`, asked again every few milliseconds.
    static bool readsBack(std::chrono::milliseconds timeout, const std::function<bool()>& check);

    Accessibility& accessibility_;
    Workspace& workspace_;
    SyntheticEventPoster& eventPoster_;
};

}  // namespace qm
