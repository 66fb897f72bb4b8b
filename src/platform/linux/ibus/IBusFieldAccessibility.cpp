#include "platform/linux/ibus/IBusFieldAccessibility.h"

#include <algorithm>
#include <chrono>
#include <future>

#include "base/Text.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXRole.h"
#include "platform/linux/ibus/IBusKeyboardEngine.h"

namespace qm {

namespace {

bool withinText(const AXTextRange& range, std::size_t length)
{
    return range.location >= 0 && range.length >= 0 && static_cast<std::size_t>(range.end()) <= length;
}

}  // namespace

std::shared_ptr<IBusFieldAccessibility> IBusFieldAccessibility::create(IBusKeyboardEngine& engine,
                                                                       FocusedProcess focusedProcess)
{
    return std::shared_ptr<IBusFieldAccessibility>(
        new IBusFieldAccessibility(engine, std::move(focusedProcess)));
}

IBusFieldAccessibility::IBusFieldAccessibility(IBusKeyboardEngine& engine, FocusedProcess focusedProcess)
    : engine_(engine), focusedProcess_(std::move(focusedProcess))
{
}

AXUIElement IBusFieldAccessibility::systemWideElement()
{
    return AXUIElement(shared_from_this(), 0, systemWideToken);
}

AXUIElement IBusFieldAccessibility::applicationElement(std::int32_t pid)
{
    return AXUIElement(shared_from_this(), pid, applicationToken);
}

AXUIElement IBusFieldAccessibility::field()
{
    return AXUIElement(shared_from_this(), focusedProcess_ ? focusedProcess_() : 0, fieldToken);
}

AXError IBusFieldAccessibility::createObserver(std::int32_t, AXObserver::Callback,
                                               std::shared_ptr<AXObserver>&)
{
    return AXError::notImplemented;
}

float IBusFieldAccessibility::timeoutFor(const AXUIElement& element) const
{
    std::lock_guard lock(mutex_);
    return element.token() == fieldToken && fieldTimeout_ ? *fieldTimeout_ : defaultTimeout_;
}

AXError IBusFieldAccessibility::setMessagingTimeout(const AXUIElement& element, float seconds)
{
    if (seconds < 0) {
        return AXError::illegalArgument;
    }
    std::lock_guard lock(mutex_);
    if (element.token() == systemWideToken) {
        defaultTimeout_ = seconds == 0 ? defaultTimeout : seconds;
    } else if (element.token() == fieldToken) {
        fieldTimeout_ = seconds == 0 ? std::nullopt : std::optional(seconds);
    }
    return AXError::success;
}

AXError IBusFieldAccessibility::onEngine(const AXUIElement& element, std::function<Answer()> body,
                                         AXValue* value)
{
    Answer answer;
    if (engine_.isEngineThread()) {
        answer = body();
    } else {
        // Shared with the task, which may finish after the caller gave up.
        auto promise = std::make_shared<std::promise<Answer>>();
        std::future<Answer> future = promise->get_future();
        engine_.post([promise, body = std::move(body)] { promise->set_value(body()); });
        const auto wait = std::chrono::duration<float>(timeoutFor(element));
        if (future.wait_for(wait) != std::future_status::ready) {
            return AXError::cannotComplete;
        }
        answer = future.get();
    }
    if (answer.error == AXError::success && value != nullptr) {
        *value = std::move(answer.value);
    }
    return answer.error;
}

AXError IBusFieldAccessibility::copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                                   AXValue& value)
{
    switch (element.token()) {
    case systemWideToken:
        if (attribute == AXAttribute::role) {
            value = AXValue::string(std::string(AXRole::systemWide));
            return AXError::success;
        }
        if (attribute != AXAttribute::focusedUIElement) {
            return AXError::attributeUnsupported;
        }
        break;
    case applicationToken:
        if (attribute == AXAttribute::role) {
            value = AXValue::string(std::string(AXRole::application));
            return AXError::success;
        }
        if (attribute != AXAttribute::focusedUIElement) {
            return AXError::attributeUnsupported;
        }
        if (!focusedProcess_ || focusedProcess_() != element.pid()) {
            return AXError::noValue;
        }
        break;
    case fieldToken: {
        const std::string name(attribute);
        return onEngine(
            element, [this, name] { return readField(name); }, &value);
    }
    default:
        return AXError::invalidUIElement;
    }
    // The focused field, where one has the focus.
    AXValue focused = AXValue::element(field());
    const AXError error = onEngine(
        element,
        [this, focused] {
            return engine_.hasFocusedField() ? Answer{AXError::success, focused}
                                             : Answer{AXError::noValue, {}};
        },
        &value);
    return error;
}

IBusFieldAccessibility::Answer IBusFieldAccessibility::readField(std::string_view attribute) const
{
    if (!engine_.hasFocusedField()) {
        return {AXError::invalidUIElement, {}};
    }
    const bool secret = isSecret(engine_.contentPurpose());
    if (attribute == AXAttribute::role) {
        return {AXError::success, AXValue::string(std::string(AXRole::textField))};
    }
    if (attribute == AXAttribute::subrole) {
        return secret ? Answer{AXError::success, AXValue::string(std::string(AXRole::secureTextField))}
                      : Answer{AXError::noValue, {}};
    }
    if (attribute == AXAttribute::focused) {
        return {AXError::success, AXValue::boolean(true)};
    }
    const bool textAttribute =
        attribute == AXAttribute::value || attribute == AXAttribute::numberOfCharacters ||
        attribute == AXAttribute::selectedTextRange || attribute == AXAttribute::selectedText;
    if (!textAttribute) {
        return {AXError::attributeUnsupported, {}};
    }
    const auto surrounding = engine_.surroundingText();
    if (!surrounding) {
        return {AXError::noValue, {}};
    }
    const std::size_t start = std::min(surrounding->caret, surrounding->anchor);
    const std::size_t length = std::max(surrounding->caret, surrounding->anchor) - start;
    if (attribute == AXAttribute::value) {
        return {AXError::success, AXValue::string(text::toUtf8(surrounding->text))};
    }
    if (attribute == AXAttribute::numberOfCharacters) {
        return {AXError::success, AXValue::number(static_cast<double>(surrounding->text.size()))};
    }
    if (attribute == AXAttribute::selectedTextRange) {
        return {AXError::success,
                AXValue::range({static_cast<std::int64_t>(start), static_cast<std::int64_t>(length)})};
    }
    return {AXError::success,
            AXValue::string(text::toUtf8(std::u16string_view(surrounding->text).substr(start, length)))};
}

AXError IBusFieldAccessibility::copyParameterizedAttributeValue(const AXUIElement& element,
                                                                std::string_view attribute,
                                                                const AXValue& parameter, AXValue& value)
{
    if (element.token() != fieldToken) {
        return element.token() == systemWideToken || element.token() == applicationToken
                   ? AXError::parameterizedAttributeUnsupported
                   : AXError::invalidUIElement;
    }
    if (!parameter.asRange()) {
        return AXError::illegalArgument;
    }
    const std::string name(attribute);
    return onEngine(
        element, [this, name, parameter] { return readFieldForRange(name, parameter); }, &value);
}

IBusFieldAccessibility::Answer IBusFieldAccessibility::readFieldForRange(std::string_view attribute,
                                                                         const AXValue& parameter) const
{
    if (!engine_.hasFocusedField()) {
        return {AXError::invalidUIElement, {}};
    }
    if (attribute != AXAttribute::stringForRange && attribute != AXAttribute::boundsForRange) {
        return {AXError::parameterizedAttributeUnsupported, {}};
    }
    const AXTextRange range = *parameter.asRange();
    const auto surrounding = engine_.surroundingText();
    if (!surrounding) {
        return {AXError::noValue, {}};
    }
    if (!withinText(range, surrounding->text.size())) {
        return {AXError::illegalArgument, {}};
    }
    if (attribute == AXAttribute::stringForRange) {
        const auto text =
            std::u16string_view(surrounding->text)
                .substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length));
        return {AXError::success, AXValue::string(text::toUtf8(text))};
    }
    // The client gives the caret's box only: it answers for the caret and
    // for the selection it ends, not for other characters.
    const auto start = static_cast<std::int64_t>(std::min(surrounding->caret, surrounding->anchor));
    const auto end = static_cast<std::int64_t>(std::max(surrounding->caret, surrounding->anchor));
    const bool atCaret =
        (range.location == start && range.end() == end) ||
        (range.length == 0 && range.location == static_cast<std::int64_t>(surrounding->caret));
    const auto caret = engine_.caretRectangle();
    if (!atCaret || !caret) {
        return {AXError::noValue, {}};
    }
    return {AXError::success, AXValue::rect(Rect(caret->x, caret->y, caret->width, caret->height))};
}

AXError IBusFieldAccessibility::setAttributeValue(const AXUIElement& element, std::string_view attribute,
                                                  const AXValue&)
{
    if (element.token() != fieldToken) {
        return element.token() == systemWideToken || element.token() == applicationToken
                   ? AXError::attributeUnsupported
                   : AXError::invalidUIElement;
    }
    // The engine can delete around the caret and type at it, but neither move
    // it nor rewrite the whole text.
    (void)attribute;
    return AXError::attributeUnsupported;
}

AXError IBusFieldAccessibility::isAttributeSettable(const AXUIElement& element, std::string_view attribute,
                                                    bool& settable)
{
    AXValue ignored;
    const AXError error = copyAttributeValue(element, attribute, ignored);
    if (error == AXError::attributeUnsupported || error == AXError::cannotComplete ||
        error == AXError::invalidUIElement) {
        return error;
    }
    settable = false;
    return AXError::success;
}

AXError IBusFieldAccessibility::replaceRange(const AXUIElement& element, const AXTextRange& range,
                                             const std::string& text)
{
    if (element.token() != fieldToken) {
        return element.token() == systemWideToken || element.token() == applicationToken
                   ? AXError::attributeUnsupported
                   : AXError::invalidUIElement;
    }
    return onEngine(element, [this, range, replacement = text::toUtf16(text)] {
        return replaceInField(range, replacement);
    });
}

IBusFieldAccessibility::Answer IBusFieldAccessibility::replaceInField(const AXTextRange& range,
                                                                      const std::u16string& text) const
{
    if (!engine_.hasFocusedField()) {
        return {AXError::invalidUIElement, {}};
    }
    const auto surrounding = engine_.surroundingText();
    if (!surrounding) {
        return {AXError::noValue, {}};
    }
    if (!withinText(range, surrounding->text.size())) {
        return {AXError::illegalArgument, {}};
    }
    // A deletion sent before the client has shown the keys just typed joins
    // their batch and takes what stands before them; the capture road's
    // Delete keys wait for the keys to show.
    if (engine_.typingUnshown()) {
        return {AXError::cannotComplete, {}};
    }
    // Text typed in place lands at the caret: only where the range ends there.
    if (!text.empty() && static_cast<std::size_t>(range.end()) != surrounding->caret) {
        return {AXError::failure, {}};
    }
    if (range.length > 0 && !engine_.deleteSurroundingText(static_cast<std::size_t>(range.location),
                                                           static_cast<std::size_t>(range.length))) {
        return {AXError::failure, {}};
    }
    engine_.commitText(text);
    return {AXError::success, {}};
}

}  // namespace qm
