#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility/AXElementBackend.h"
#include "platform/accessibility/AXValue.h"
#include "platform/accessibility/Accessibility.h"

namespace qm {

class IBusKeyboardEngine;

// Accessibility on a GNOME Wayland session, from what the input method engine
// knows of the field it types into: the system-wide element's
// "AXFocusedUIElement" is that field, whichever application holds it.
//
// The field answers "AXRole" (a text field; "AXSubrole" marks a password or
// PIN), "AXValue", "AXNumberOfCharacters", "AXSelectedTextRange" and
// "AXSelectedText" from the text and caret its client last reported, in
// UTF-16 units; "AXStringForRange" and, for the selection or the caret,
// "AXBoundsForRange" (the caret rectangle the client gave). Its only edit is
// replaceRange of a range that touches the caret, the client's own
// deletion around the caret (and the text committed in its place), refused
// (cannotComplete) while the client has yet to show the keys just typed. A
// field that gives no text (a terminal, a client without surrounding text, a
// password) answers the text attributes with noValue, so that the capture
// road takes its Delete keys; the caret cannot be moved from here
// (attributeUnsupported). With no field focused the system-wide element has
// no focused element (noValue).
//
// Calls come from any thread but the engine's key path: each one runs on the
// engine's thread and waits for it at most the element's messaging timeout
// (cannotComplete after it). Called on the engine's thread itself, it runs
// at once. No observers: createObserver gives notImplemented.
//
// Must be owned by a shared_ptr (elements keep it alive); `engine` must
// outlive every element.
class IBusFieldAccessibility final : public Accessibility,
                                     public AXElementBackend,
                                     public std::enable_shared_from_this<IBusFieldAccessibility> {
public:
    // The process of the focused field's application (0: unknown).
    using FocusedProcess = std::function<std::int32_t()>;

    static std::shared_ptr<IBusFieldAccessibility> create(IBusKeyboardEngine& engine,
                                                          FocusedProcess focusedProcess = {});

    AXUIElement systemWideElement() override;
    AXUIElement applicationElement(std::int32_t pid) override;
    AXError createObserver(std::int32_t pid, AXObserver::Callback callback,
                           std::shared_ptr<AXObserver>& observer) override;

    AXError copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                               AXValue& value) override;
    AXError setAttributeValue(const AXUIElement& element, std::string_view attribute,
                              const AXValue& value) override;
    AXError isAttributeSettable(const AXUIElement& element, std::string_view attribute,
                                bool& settable) override;
    AXError copyParameterizedAttributeValue(const AXUIElement& element, std::string_view attribute,
                                            const AXValue& parameter, AXValue& value) override;
    AXError setMessagingTimeout(const AXUIElement& element, float seconds) override;
    // The deletion is sent, not read back: the client applies it and then
    // reports its text through the compositor, which on a busy desktop takes
    // longer than a removal waits, and a read-back that gave up would send
    // the road on to Delete keys over a trigger already gone.
    AXError replaceRange(const AXUIElement& element, const AXTextRange& range,
                         const std::string& text) override;

    static constexpr float defaultTimeout = 0.5F;

private:
    enum Token : std::uint64_t { systemWideToken = 1, fieldToken = 2, applicationToken = 3 };

    IBusFieldAccessibility(IBusKeyboardEngine& engine, FocusedProcess focusedProcess);

    // What a call on the engine's thread gives back.
    struct Answer {
        AXError error = AXError::failure;
        AXValue value;
    };
    // Runs `body` on the engine's thread and waits for it the element's
    // timeout; `value` is set on success.
    AXError onEngine(const AXUIElement& element, std::function<Answer()> body, AXValue* value = nullptr);
    float timeoutFor(const AXUIElement& element) const;
    AXUIElement field();

    // Engine thread.
    Answer readField(std::string_view attribute) const;
    Answer readFieldForRange(std::string_view attribute, const AXValue& parameter) const;
    Answer replaceInField(const AXTextRange& range, const std::u16string& text) const;

    IBusKeyboardEngine& engine_;
    FocusedProcess focusedProcess_;
    mutable std::mutex mutex_;
    std::optional<float> fieldTimeout_;
    float defaultTimeout_ = defaultTimeout;
};

}  // namespace qm
