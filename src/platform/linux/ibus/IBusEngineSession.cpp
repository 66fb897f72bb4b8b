#include "platform/linux/ibus/IBusEngineSession.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

#include <ibus.h>

#include "base/Text.h"
#include "platform/keyboard/KeyCode.h"
#include "platform/linux/GLibOwned.h"
#include "platform/linux/ibus/IBusCodePoints.h"
#include "platform/linux/ibus/IBusKeyMapping.h"

namespace qm {

namespace {

std::size_t utf8CodePoints(std::string_view utf8)
{
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char byte) {
        return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    }));
}

// An IBusText of UTF-16 text; floating, as the engine's calls take it.
IBusText* ibusText(std::u16string_view text)
{
    const std::string utf8 = text::toUtf8(text);
    return ibus_text_new_from_string(utf8.c_str());
}

// The parts of a serialized IBusText that are the same for every text the
// engine commits (its name, no attachments, an empty attribute list), made
// once: GVariants are immutable, and their references atomic.
struct CommittedTextParts {
    GVariant* name = g_variant_ref_sink(g_variant_new_string("IBusText"));
    GVariant* attachments = g_variant_ref_sink(g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0));
    GVariant* attributes = g_variant_ref_sink(
        g_variant_new_variant(g_variant_new("(s@a{sv}@av)", "IBusAttrList", attachments,
                                            g_variant_new_array(G_VARIANT_TYPE_VARIANT, nullptr, 0))));
};

// Commits `text` as ibus_engine_commit_text does, the IBusText written
// straight as the serialized form it sends (its name, no attachments, the
// text, an empty attribute list): the GObjects it makes for that, and
// parsing a format for the rest, cost the engine's thread more than the
// rest of a typed key's commit.
void emitCommitText(IBusEngine* engine, std::u16string_view text)
{
    static const CommittedTextParts parts;
    const std::string utf8 = text::toUtf8(text);
    GVariant* fields[] = {parts.name, parts.attachments, g_variant_new_string(utf8.c_str()),
                          parts.attributes};
    GVariant* serialized = g_variant_new_variant(g_variant_new_tuple(fields, std::size(fields)));
    ibus_service_emit_signal(IBUS_SERVICE(engine), nullptr, IBUS_INTERFACE_ENGINE, "CommitText",
                             g_variant_new_tuple(&serialized, 1), nullptr);
}

}  // namespace

IBusEngineSession::IBusEngineSession(IBusEngine* engine, const KeyHandler& handler)
    : engine_(engine), handler_(handler)
{
}

IBusEngineSession::~IBusEngineSession()
{
    heldPopup_.reset();
    caretSettled();
}

bool IBusEngineSession::processKey(std::uint32_t keyval, std::uint32_t keycode, std::uint32_t state)
{
    if (secret()) {
        return false;
    }
    const KeyEvent event = IBusKeyMapping::keyEvent(keyval, keycode, state);
    const bool release = (state & IBUS_RELEASE_MASK) != 0;
    const std::size_t slot = keycode % presses_.size();
    const bool swallow = handler_ ? handler_(event) : false;
    if (release) {
        const Press press = presses_[slot];
        presses_[slot] = Press::passed;
        if (press == Press::passed && !IBusKeyMapping::isModifier(keyval)) {
            pressPassedBy_ = true;
        }
        if (press == Press::delivered) {
            forwardRelease({keyval, keycode, state});
        } else if (press == Press::committed) {
            releasePassed(keycode);
            return false;
        }
        return press != Press::passed;
    }
    if (swallow) {
        presses_[slot] = Press::swallowed;
        return true;
    }
    if (event.type() == KeyEventType::flagsChanged || IBusKeyMapping::isModifier(keyval)) {
        // Modifiers type nothing: the client follows them from the keyboard.
        presses_[slot] = Press::passed;
        return false;
    }
    presses_[slot] =
        deliver(event, {keyval, keycode, state & ~IBUS_RELEASE_MASK}) ? Press::committed : Press::delivered;
    return true;
}

bool IBusEngineSession::deliver(const KeyEvent& event, const Key& key)
{
    std::optional<std::u16string> text;
    bool composing = true;
    if (const int keys = IBusKeyMapping::composedKeysAfter(key.keyval); keys > 0) {
        // The keys of the sequence must reach the client as keys.
        composingKeys_ = keys;
    } else if (composingKeys_ > 0) {
        --composingKeys_;
    } else {
        composing = false;
        if (keysUntold_ == 0 && !keyUnforeseen_) {
            text = IBusKeyMapping::typedText(key.keyval, key.state);
        }
    }
    if (!text) {
        ibus_engine_forward_key_event(engine_, key.keyval, key.keycode, key.state);
        editsUnapplied_ = false;
        const bool typesCharacter =
            !composing && IBusKeyMapping::typedText(key.keyval, key.state).has_value();
        const bool erases = !composing && key.keyval == IBUS_KEY_BackSpace &&
                            (key.state & IBUS_MODIFIER_MASK & ~IBUS_SHIFT_MASK) == 0 &&
                            (!typed_.text().empty() || beforeCaret_.value_or(0) > 0);
        keySent(typesCharacter || erases);
        if (typesCharacter && beforeCaret_) {
            ++*beforeCaret_;
        } else if (erases && beforeCaret_) {
            *beforeCaret_ -= std::min<std::size_t>(*beforeCaret_, 1);
        }
        typed_.passed(event);
    } else {
        if (editsUnapplied_) {
            // The desktop hands text to the client in batches, a second text
            // in a batch replacing the first, and a key ends a batch: the
            // release of the key before, or else one of this key, which the
            // client ignores (it never saw its press).
            const Key ending = held_.value_or(Key{key.keyval, key.keycode, key.state});
            if (held_) {
                presses_[held_->keycode % presses_.size()] = Press::releaseSent;
            }
            forwardRelease(ending);
        }
        commitText(*text);
    }
    held_ = key;
    caretToldSinceKey_ = false;
    caretMovesOn();
    // The field shows the typed text once it has taken the key; a key that
    // types nothing the record follows empties it, and then any change will do.
    typingShownAs_ = std::u16string(typed_.text());
    keyPassedAt_ = std::chrono::steady_clock::now();
    return text.has_value();
}

void IBusEngineSession::releasePassed(std::uint32_t keycode)
{
    // The desktop hands the release on to the client as it does a forwarded
    // one, behind everything the engine sent before its answer: it ends the
    // batch all the same, without a signal of the engine's to carry it.
    editsUnapplied_ = false;
    if (held_ && held_->keycode == keycode) {
        held_.reset();
    }
}

void IBusEngineSession::forwardRelease(const Key& key)
{
    ibus_engine_forward_key_event(engine_, key.keyval, key.keycode, key.state | IBUS_RELEASE_MASK);
    editsUnapplied_ = false;
    if (held_ && held_->keycode == key.keycode) {
        held_.reset();
    }
}

bool IBusEngineSession::setSurroundingText(std::string_view utf8, std::uint32_t cursor, std::uint32_t anchor)
{
    if (secret()) {
        surrounding_.reset();
        return false;
    }
    auto told = decoder_.decode(utf8, cursor, anchor, typed_.text());
    // The field as the engine's own text left it, told late: a key sent
    // since may still wait in the client's queue, and text sent now would
    // overtake it (a fresh Firefox tells each character well after it).
    const bool ownTextOnly = told && surrounding_ == told;
    surrounding_ = std::move(told);
    Report report{std::string(utf8), cursor, anchor};
    const bool changed = lastReport_ != report;
    bool typingShown = false;
    caretMovedAlone_ =
        changed && !ownTextOnly && !ownEditsUnshown_ && lastReport_ && lastReport_->utf8 == utf8;
    if (ownTextOnly) {
        ownEditsUnshown_ = false;
        editsUntold_ = 0;
    }
    if (changed && surrounding_ && typingShownAs_) {
        const std::u16string_view text = surrounding_->text;
        if (text.substr(0, std::min(surrounding_->caret, text.size())).ends_with(*typingShownAs_)) {
            typingShown = !typingShownAs_->empty();
            typingShownAs_.reset();
        }
    }
    lastLengthChange_.reset();
    if (lastReport_) {
        lastLengthChange_ =
            static_cast<long>(utf8CodePoints(utf8)) - static_cast<long>(utf8CodePoints(lastReport_->utf8));
    }
    lastReport_ = std::move(report);
    // The client's text shows the engine's edit once its length went the
    // edit's way: shorter after a removal, longer after an insertion.
    if (caretMovingBack_ && changed && lastLengthChange_ &&
        (*caretMovingBack_ > 0 ? *lastLengthChange_ < 0 : *lastLengthChange_ > 0)) {
        removalTold_ = true;
    }
    if (changed && !ownTextOnly) {
        if (editsUntold_ > 0) {
            --editsUntold_;
        } else {
            keyTold(typingShown);
        }
        // With no key on its way, a field that shows the typing shows every
        // edit sent, however few changes it told for them.
        if (keysUntold_ == 0 && typingShown) {
            editsUntold_ = 0;
        }
    }
    if (keysUntold_ == 0 && !keyUnforeseen_) {
        beforeCaret_.reset();
        if (surrounding_) {
            beforeCaret_ = std::min(surrounding_->caret, surrounding_->anchor);
        }
    }
    return changed;
}

bool IBusEngineSession::setCaretRectangle(const IBusCaretRectangle& rectangle)
{
    const bool changed = caret_ != rectangle;
    // On one line, each step right is taken for as many characters as the
    // text's caret went (a client may tell its caret once for several, as
    // Firefox does; one a step late is late in both), else for one. A caret
    // told while an edit of the engine's is on its way says nothing of it.
    const std::size_t* const offset = surrounding_ ? &surrounding_->caret : nullptr;
    if (!caretMovingBack_ && caret_ && rectangle.y == caret_->y && rectangle.x > caret_->x) {
        ++stepsOnLine_;
        if (offset && lineAnchor_ && *offset > lineAnchor_->second) {
            advance_ = static_cast<double>(rectangle.x - lineAnchor_->first) /
                       static_cast<double>(*offset - lineAnchor_->second);
        } else {
            advance_ = static_cast<double>(rectangle.x - lineStartX_) / static_cast<double>(stepsOnLine_);
        }
    } else if (!caretMovingBack_) {
        lineStartX_ = rectangle.x;
        lineAnchor_.reset();
        stepsOnLine_ = 0;
    }
    if (!caretMovingBack_ && offset && !lineAnchor_) {
        lineAnchor_.emplace(rectangle.x, *offset);
    }
    caretToldSinceKey_ = true;
    caret_ = rectangle;
    if (caretMovingBack_) {
        // Text before the caret went: a caret told that did not go left on
        // its line is one from before the removal, from a client that places
        // its caret for the input method only after telling of a change (a
        // GTK 4 text view, a step late all along), or one on its way as the
        // removal was sent. After an insertion, one that went less than half
        // its width right is the caret from before it.
        const double inserted = advance_ ? *advance_ * static_cast<double>(-*caretMovingBack_) : 0.0;
        const bool stale = caretBeforeRemoval_ && rectangle.y == caretBeforeRemoval_->y &&
                           (*caretMovingBack_ > 0 ? rectangle.x >= caretBeforeRemoval_->x
                                                  : rectangle.x - caretBeforeRemoval_->x < inserted / 2);
        if (stale) {
            // The desktop moved a popup drawn already to the caret told, and
            // may keep it there whatever it is told next: it is drawn anew.
            const bool redraw = placedBack_ && drawnPopup_.has_value();
            if (redraw) {
                ibus_engine_hide_auxiliary_text(engine_);
                ibus_engine_hide_lookup_table(engine_);
            }
            moveCaretBack();
            if (redraw) {
                showPopup(IBusCaretPopup(*drawnPopup_));
            }
            caretPlacedBack();
        }
        // Once the client's text shows the removal, the caret it tells next
        // is its answer to it; before that, a late one may still follow.
        if (!stale || removalTold_ || !lastReport_) {
            caretSettled();
        }
    }
    // The desktop keeps a drawn popup where it drew it first: where a caret
    // it can trust moved since (the next of a removal's BackSpaces told),
    // the popup is drawn anew there.
    if (!caretMovingBack_ && drawnPopup_ && popupShown_ && drawnAt_ != caret_) {
        ibus_engine_hide_auxiliary_text(engine_);
        ibus_engine_hide_lookup_table(engine_);
        showPopup(IBusCaretPopup(*drawnPopup_));
    }
    // A client that tells its text tells every change by it, before its caret.
    if (changed && !lastReport_) {
        keyTold(std::nullopt);
        typingShownAs_.reset();
        return true;
    }
    return false;
}

void IBusEngineSession::setContentPurpose(IBusContentPurpose purpose)
{
    purpose_ = purpose;
    if (secret()) {
        surrounding_.reset();
        typed_.clear();
        hidePopup();
    }
}

void IBusEngineSession::forgetTyping()
{
    typed_.clear();
    presses_.fill(Press::passed);
    pressPassedBy_ = false;
    held_.reset();
    composingKeys_ = 0;
    keysUntold_ = 0;
    editsUntold_ = 0;
    keyUnforeseen_ = false;
    foreseenSinceUnforeseen_ = false;
    beforeCaret_.reset();
    typingShownAs_.reset();
}

bool IBusEngineSession::takePressPassedBy()
{
    return std::exchange(pressPassedBy_, false);
}

bool IBusEngineSession::reset()
{
    forgetTyping();
    return !ownEditsUnshown_;
}

void IBusEngineSession::focusOut()
{
    ownEditsUnshown_ = false;
    caretMovedAlone_ = false;
    forgetTyping();
    hidePopup();
    caretSettled();
    advance_.reset();
    caretToldSinceKey_ = false;
    // The next field tells its own.
    surrounding_.reset();
    lastReport_.reset();
    lastLengthChange_.reset();
    caret_.reset();
    purpose_ = IBusContentPurpose::freeForm;
}

bool IBusEngineSession::textAwaited() const
{
    return !secret() && (engine_->client_capabilities & IBUS_CAP_SURROUNDING_TEXT) != 0 && !lastReport_;
}

std::optional<IBusSurroundingText> IBusEngineSession::surroundingText() const
{
    // Terminals give none worth reading, and ignore deletions in it.
    if (purpose_ == IBusContentPurpose::terminal ||
        (engine_->client_capabilities & IBUS_CAP_SURROUNDING_TEXT) == 0) {
        return std::nullopt;
    }
    return surrounding_;
}

void IBusEngineSession::insertAtCaret(std::u16string_view text)
{
    typed_.committed(text);
    // The text replaces the selection, if any.
    if (surrounding_) {
        const std::size_t from = std::min(surrounding_->caret, surrounding_->anchor);
        const std::size_t to = std::max(surrounding_->caret, surrounding_->anchor);
        if (to <= surrounding_->text.size()) {
            surrounding_->text.replace(from, to - from, text);
            surrounding_->caret = from + text.size();
            surrounding_->anchor = surrounding_->caret;
        }
    }
}

void IBusEngineSession::sendEdit(std::size_t codePointCount, std::u16string_view text)
{
    if (codePointCount > 0) {
        deleteAroundCaret(-static_cast<long>(codePointCount), codePointCount);
    }
    if (!text.empty()) {
        editSent();
        emitCommitText(engine_, text);
        editsUnapplied_ = true;
        ownEditsUnshown_ = true;
        if (beforeCaret_) {
            *beforeCaret_ += text.size();
        }
        // Where the text takes the caret is the client's to say, unless the
        // caret's move right for this very text was announced
        // (caretMovingRight): that move stands.
        caretToldSinceKey_ = false;
        if (!caretMovingBack_ || *caretMovingBack_ > 0) {
            caretMovesOn();
        }
    }
}

void IBusEngineSession::removeFromCopy(std::size_t location, std::size_t length)
{
    if (!surrounding_ || location + length > surrounding_->text.size()) {
        return;
    }
    surrounding_->text.erase(location, length);
    surrounding_->caret = location;
    surrounding_->anchor = location;
}

IBusEngineSession::Removal IBusEngineSession::deleteBeforeCaret(std::u16string_view text)
{
    if (secret() || text.empty()) {
        return Removal::notFound;
    }
    const bool typed = typed_.text().ends_with(text);
    const auto surrounding = surroundingText();
    const bool inField =
        surrounding && std::u16string_view(surrounding->text).substr(0, surrounding->caret).ends_with(text);
    const std::size_t count = ibusCodePoints(text);
    if (surrounding && (typed || inField)) {
        deleteAroundCaret(-static_cast<long>(count), count);
        if (inField) {
            removeFromCopy(surrounding->caret - text.size(), text.size());
        }
        if (typed) {
            for (std::size_t i = 0; i < count; ++i) {
                typed_.erasedOne();
            }
        }
        return Removal::deleted;
    }
    if (typed) {
        forwardBackSpaces(count);
        return Removal::backspaced;
    }
    return Removal::notFound;
}

void IBusEngineSession::deleteAroundCaret(long offset, std::size_t codePointCount)
{
    if (offset < 0) {
        caretMovingBack(static_cast<std::size_t>(-offset));
        if (beforeCaret_) {
            *beforeCaret_ -= std::min(*beforeCaret_, static_cast<std::size_t>(-offset));
        }
    }
    editSent();
    ibus_engine_delete_surrounding_text(engine_, static_cast<gint>(offset),
                                        static_cast<guint>(codePointCount));
    editsUnapplied_ = true;
    ownEditsUnshown_ = true;
}

void IBusEngineSession::editSent()
{
    // Terminals and clients that give no text tell none of it.
    const bool toldOf = (engine_->client_capabilities & IBUS_CAP_SURROUNDING_TEXT) != 0 &&
                        purpose_ != IBusContentPurpose::terminal;
    if (toldOf && !editsUnapplied_) {
        ++editsUntold_;
    }
}

bool IBusEngineSession::forwardBackSpaces(std::size_t count)
{
    const guint keycode = IBusKeyMapping::evdevCode(KeyCode::deleteKey);
    if (count > 0) {
        caretMovingBack(count);
    }
    bool eachErases = true;
    for (std::size_t i = 0; i < count; ++i) {
        eachErases = eachErases && (!typed_.text().empty() || beforeCaret_.value_or(0) > 0);
        ibus_engine_forward_key_event(engine_, IBUS_KEY_BackSpace, keycode, 0);
        ibus_engine_forward_key_event(engine_, IBUS_KEY_BackSpace, keycode, IBUS_RELEASE_MASK);
        typed_.erasedOne();
        editsUnapplied_ = false;
        // What it erases the keys typed.
        keySent(true);
        if (beforeCaret_) {
            *beforeCaret_ -= std::min<std::size_t>(*beforeCaret_, 1);
        }
    }
    return eachErases;
}

bool IBusEngineSession::forwardKey(std::uint32_t keyval, std::uint32_t keycode, std::uint32_t state)
{
    // Only a caret known to have characters before it surely goes left.
    const bool press = (state & IBUS_RELEASE_MASK) == 0;
    const bool leftward = keyval == IBUS_KEY_Left || keyval == IBUS_KEY_KP_Left || keyval == IBUS_KEY_Home ||
                          keyval == IBUS_KEY_KP_Home || keyval == IBUS_KEY_BackSpace;
    const bool changes = press && leftward && (state & IBUS_MODIFIER_MASK & ~IBUS_SHIFT_MASK) == 0 &&
                         beforeCaret_.value_or(0) > 0;
    ibus_engine_forward_key_event(engine_, keyval, keycode, state);
    caretToldSinceKey_ = false;
    caretMovesOn();
    typed_.clear();
    editsUnapplied_ = false;
    keySent(false);
    return changes;
}

void IBusEngineSession::keySent(bool certain)
{
    if (certain) {
        ++keysUntold_;
        foreseenSinceUnforeseen_ = keyUnforeseen_;
    } else {
        keyUnforeseen_ = true;
        foreseenSinceUnforeseen_ = false;
        beforeCaret_.reset();
    }
}

void IBusEngineSession::keyTold(std::optional<bool> typingShown)
{
    // A change told late, after the engine sent further keys, shows only the
    // first of them: the others still wait in the client's queue.
    if (keysUntold_ > 0) {
        --keysUntold_;
    }
    // A key whose change could not be foreseen may have told one change or
    // none: it is known handled once the client told a change for each key
    // sent after it and shows the characters typed since (a key that cannot
    // be foreseen empties the typing record). The characters alone are not
    // enough: a report on its way from before a BackSpace shows the same
    // characters as one after the character typed again. A client that
    // tells only its caret has nothing more to show.
    const bool shown = typingShown.value_or(foreseenSinceUnforeseen_);
    if (keyUnforeseen_ && keysUntold_ == 0 && shown) {
        keyUnforeseen_ = false;
    }
}

void IBusEngineSession::commitText(std::u16string_view text)
{
    if (text.empty()) {
        return;
    }
    insertAtCaret(text);
    sendEdit(0, text);
}

void IBusEngineSession::showPopup(const IBusCaretPopup& popup)
{
    popupShown_ = true;
    if (caretMovingBack_ && !placedBack_) {
        if (!movableBack_ || !advance_) {
            // The caret really is unknown: the client's word is awaited.
            heldPopup_ = popup;
            return;
        }
        moveCaretBack();
        caretPlacedBack();
    }
    drawnPopup_ = popup;
    drawnAt_ = caret_;
    // An empty line would draw as an empty strip over the rows.
    ibus_engine_update_auxiliary_text(engine_, ibusText(popup.line), popup.line.empty() ? FALSE : TRUE);
    if (popup.rows.empty()) {
        ibus_engine_hide_lookup_table(engine_);
    } else {
        // IBus shows at most 16 rows a page.
        const guint pageSize = static_cast<guint>(std::min<std::size_t>(popup.rows.size(), 16));
        IBusLookupTable* table =
            ibus_lookup_table_new(pageSize, static_cast<guint>(popup.selectedRow.value_or(0)),
                                  popup.selectedRow.has_value(), FALSE);
        for (const auto& row : popup.rows) {
            ibus_lookup_table_append_candidate(table, ibusText(row));
        }
        for (std::size_t i = 0; i < popup.labels.size() && i < pageSize; ++i) {
            ibus_lookup_table_set_label(table, static_cast<guint>(i), ibusText(popup.labels[i]));
        }
        ibus_engine_update_lookup_table(engine_, table, TRUE);
    }
}

void IBusEngineSession::hidePopup()
{
    heldPopup_.reset();
    drawnPopup_.reset();
    if (!popupShown_) {
        return;
    }
    if (placedBack_) {
        caretSettled();
    }
    ibus_engine_hide_auxiliary_text(engine_);
    ibus_engine_hide_lookup_table(engine_);
    popupShown_ = false;
}

}  // namespace qm

namespace qm {

void IBusEngineSession::caretMovingBack(std::size_t characters)
{
    if (!caretMovingBack_) {
        // Moved back from a caret the client told after the last key it
        // took; from an older one the width says nothing.
        movableBack_ = caretToldSinceKey_ && caret_.has_value();
        caretBeforeRemoval_ = caret_;
        caretMovingBack_ = 0;
        removalTold_ = false;
        placedBack_ = false;
        caretWait_.reset(g_timeout_source_new(static_cast<guint>(caretAfterRemoval.count())),
                         GLibRelease<GSource>{});
        g_source_set_callback(
            caretWait_.get(),
            [](gpointer self) -> gboolean {
                static_cast<IBusEngineSession*>(self)->caretMovedBackUntold();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
        g_source_attach(caretWait_.get(), g_main_context_get_thread_default());
    }
    *caretMovingBack_ += static_cast<long>(characters);
}

void IBusEngineSession::caretMovingRight(std::u16string_view text)
{
    if (text.empty() || text.find(u'\n') != std::u16string_view::npos) {
        return;  // a caret on another line: where, only the client knows
    }
    const auto characters = static_cast<long>(ibusCodePoints(text));
    caretMovingBack(0);
    *caretMovingBack_ -= characters;
}

void IBusEngineSession::caretMovedBackUntold()
{
    if (movableBack_) {
        moveCaretBack();
    }
    caretSettled();
}

void IBusEngineSession::moveCaretBack()
{
    if (!caret_ || !advance_ || !caretMovingBack_) {
        return;
    }
    IBusCaretRectangle moved = *caret_;
    moved.x = std::max(
        0, moved.x - static_cast<int>(std::lround(*advance_ * static_cast<double>(*caretMovingBack_))));
    caret_ = moved;
    // The desktop's popup follows the caret its panel is told.
    g_dbus_connection_call(ibus_service_get_connection(IBUS_SERVICE(engine_)), IBUS_SERVICE_PANEL,
                           IBUS_PATH_PANEL, IBUS_INTERFACE_PANEL, "SetCursorLocation",
                           g_variant_new("(iiii)", moved.x, moved.y, moved.width, moved.height), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, nullptr, nullptr, nullptr);
}

void IBusEngineSession::caretPlacedBack()
{
    placedBack_ = true;
    stopCaretWait();
    if (heldPopup_) {
        const IBusCaretPopup popup = std::move(*heldPopup_);
        heldPopup_.reset();
        showPopup(popup);
    }
}

void IBusEngineSession::caretMovesOn()
{
    if (caretMovingBack_ && !heldPopup_) {
        caretSettled();
    }
}

void IBusEngineSession::stopCaretWait()
{
    if (caretWait_) {
        g_source_destroy(caretWait_.get());
        caretWait_.reset();
    }
}

void IBusEngineSession::caretSettled()
{
    stopCaretWait();
    caretMovingBack_.reset();
    caretBeforeRemoval_.reset();
    removalTold_ = false;
    placedBack_ = false;
    if (heldPopup_) {
        const IBusCaretPopup popup = std::move(*heldPopup_);
        heldPopup_.reset();
        showPopup(popup);
    }
}

}  // namespace qm
