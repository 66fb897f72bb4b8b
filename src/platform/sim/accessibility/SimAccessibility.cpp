/*
 * Answers Accessibility queries and edits against the in-memory desktop held by SimDesktopState.
 * Each public entry point takes the state's lock and runs admit, which checks liveness and trust
 * and resolves the element's token into a target application and, for a node token, a node. It
 * then dispatches to readSystemWide, readApplication or readNode (and readText for text fields),
 * or to writeApplication or writeNode. Tokens come in three kinds: the system-wide token,
 * application tokens with the top bit set, and node ids. Text writes go through SimDesktopState,
 * so change notifications and text watchers fire.
 */
#include "platform/sim/accessibility/SimAccessibility.h"

#include <functional>
#include <string>

#include "base/Text.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXRole.h"
#include "platform/sim/accessibility/SimAXObserver.h"
#include "platform/sim/accessibility/SimTextLayout.h"
#include "platform/sim/desktop/SimDesktopState.h"

namespace qm {
namespace {

// Builds one U+2022 bullet per UTF-16 code unit, so a secure field shows its length but not its
// characters, and a character outside the basic plane counts as two bullets. Example: count 3
// gives three bullets, nine bytes of UTF-8.
std::string bullets(std::size_t count)
{
    std::string result;
    for (std::size_t i = 0; i < count; ++i) {
        result += "\u2022";
    }
    return result;
}

// A text attribute that may be blank: blank reads as no value.
AXError optionalString(const std::string& text, AXValue& value)
{
    if (text.empty()) {
        return AXError::noValue;
    }
    value = AXValue::string(text);
    return AXError::success;
}

// Accepts a range only when both fields are non-negative and its end does not pass the text length
// in UTF-16 units. For text of length 5: {2, 3} ends at 5 and passes, {5, 0} is an empty range at
// the end and passes, and {3, 3} ends at 6 and fails. The sign checks come first, so the unsigned
// casts apply only to ranges whose parts are non-negative.
bool isValidRange(const AXTextRange& range, std::size_t textLength)
{
    return range.location >= 0 && range.length >= 0 &&
           static_cast<std::uint64_t>(range.end()) <= static_cast<std::uint64_t>(textLength);
}

// Returns the UTF-8 text of code units [start, end); for a secure field it returns the same count
// of bullets instead of the characters. Callers keep start <= end <= text size, since a start
// beyond the text makes substr throw.
std::string textOf(const SimNode& node, std::size_t start, std::size_t end)
{
    if (node.isSecure()) {
        return bullets(end - start);
    }
    return text::toUtf8(std::u16string_view(node.text).substr(start, end - start));
}

}  // namespace

SimAccessibility::SimAccessibility(std::shared_ptr<SimDesktopState> state) : state_(std::move(state)) {}

AXUIElement SimAccessibility::systemWideElement()
{
    // Uses pid 0 with the system-wide token; admit resolves this element to whichever application
    // is frontmost when each query arrives.
    return AXUIElement(shared_from_this(), 0, SimDesktopState::systemWideToken);
}

AXUIElement SimAccessibility::applicationElement(std::int32_t pid)
{
    return AXUIElement(shared_from_this(), pid, SimDesktopState::applicationToken(pid));
}

AXError SimAccessibility::createObserver(std::int32_t pid, AXObserver::Callback callback,
                                         std::shared_ptr<AXObserver>& observer)
{
    {
        // The checks run under the lock, which is released when this block ends and before the
        // observer is created.
        const auto lock = state_->lock();
        if (!state_->isAlive()) {
            return AXError::failure;
        }
        if (!state_->isTrusted()) {
            return AXError::apiDisabled;
        }
        // The order decides which error wins: a shut-down state reports failure before an
        // untrusted one reports apiDisabled, and a non-positive pid is rejected before any
        // application lookup.
        if (pid <= 0) {
            return AXError::illegalArgument;
        }
        if (!state_->application(pid)) {
            return AXError::cannotComplete;
        }
    }
    observer = SimAXObserver::create(state_, pid, std::move(callback));
    return AXError::success;
}

// Resolves the element into target and reports whether it may be answered; callers already hold
// the lock. A node token yields both the node and its application, and an application token yields
// only the application. The system-wide token yields the frontmost application, which is null when
// none is frontmost.
AXError SimAccessibility::admit(const AXUIElement& element, Target& target)
{
    if (!state_->isAlive()) {
        return AXError::invalidUIElement;
    }
    if (!state_->isTrusted()) {
        return AXError::apiDisabled;
    }
    const std::uint64_t token = element.token();
    if (token == SimDesktopState::systemWideToken) {
        target.app = state_->application(state_->frontmostPid());
    } else if (SimDesktopState::isApplicationToken(token)) {
        target.app = state_->application(element.pid());
        if (!target.app) {
            return AXError::invalidUIElement;
        }
    } else {
        target.node = state_->node(token);
        if (!target.node) {
            return AXError::invalidUIElement;
        }
        target.app = state_->application(target.node->pid);
    }
    // An application slower than the messaging timeout for this token fails with cannotComplete,
    // as an unresponsive application would. Example: a responseDelay of 3 fails on an element
    // whose timeout is 1, and the same element answers with a timeout of 5. Tokens without their
    // own timeout use the default.
    if (target.app && target.app->responseDelay > state_->messagingTimeout(token)) {
        return AXError::cannotComplete;
    }
    return AXError::success;
}

AXError SimAccessibility::copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                             AXValue& value)
{
    auto lock = state_->lock();
    Target target;
    if (const AXError error = admit(element, target); error != AXError::success) {
        return error;
    }
    AXValue result;
    AXError error;
    if (target.node) {
        error = readNode(*target.app, *target.node, attribute, result);
    } else if (element.token() == SimDesktopState::systemWideToken) {
        error = readSystemWide(attribute, result);
    } else {
        error = readApplication(*target.app, attribute, result);
    }
    // value is replaced only on success, so a failed read leaves the caller's value as it was.
    if (error == AXError::success) {
        value = std::move(result);
    }
    // The application's whileAnswering hook is copied while the lock is held and runs only after
    // unlocking. It therefore does not run under the state's lock, and the copy stays usable even
    // if the record changes meanwhile.
    const std::function<void()> meanwhile = target.app ? target.app->whileAnswering : nullptr;
    lock.unlock();
    if (meanwhile) {
        meanwhile();
    }
    return error;
}

AXError SimAccessibility::readSystemWide(std::string_view attribute, AXValue& value)
{
    // Looked up again for each query. It is null when no application is frontmost, and then both
    // focus attributes read as noValue.
    SimAppRecord* app = state_->application(state_->frontmostPid());
    if (attribute == AXAttribute::role) {
        value = AXValue::string(std::string(AXRole::systemWide));
        return AXError::success;
    }
    if (attribute == AXAttribute::focusedApplication) {
        if (!app) {
            return AXError::noValue;
        }
        value = AXValue::element(state_->element(app->pid, SimDesktopState::applicationToken(app->pid)));
        return AXError::success;
    }
    if (attribute == AXAttribute::focusedUIElement) {
        if (!app) {
            return AXError::noValue;
        }
        // The focused element belongs to the frontmost application and is read through the same
        // path as a query on that application.
        return readApplication(*app, attribute, value);
    }
    return AXError::attributeUnsupported;
}

AXError SimAccessibility::readApplication(SimAppRecord& app, std::string_view attribute, AXValue& value)
{
    const auto elementOf = [&](std::uint64_t id) { return state_->element(app.pid, id); };
    if (attribute == AXAttribute::role) {
        value = AXValue::string(std::string(AXRole::application));
    } else if (attribute == AXAttribute::roleDescription) {
        value = AXValue::string("application");
    } else if (attribute == AXAttribute::title) {
        // A missing name and an empty name both read as noValue.
        return optionalString(app.name.value_or(""), value);
    } else if (attribute == AXAttribute::subrole || attribute == AXAttribute::identifier ||
               attribute == AXAttribute::description || attribute == AXAttribute::parent) {
        // These attributes exist for an application but never have a value.
        return AXError::noValue;
    } else if (attribute == AXAttribute::children || attribute == AXAttribute::windows) {
        std::vector<AXUIElement> elements;
        // children lists every live top-level element, windows and menus alike, while windows
        // keeps only those whose role is window. Ids in topLevel whose node is no longer live are
        // skipped.
        for (const std::uint64_t id : app.topLevel) {
            const SimNode* top = state_->node(id);
            if (top && (attribute == AXAttribute::children || top->role == AXRole::window)) {
                elements.push_back(elementOf(id));
            }
        }
        value = AXValue::elements(std::move(elements));
    } else if (attribute == AXAttribute::focusedWindow) {
        if (!state_->node(app.focusedWindow)) {
            return AXError::noValue;
        }
        value = AXValue::element(elementOf(app.focusedWindow));
    } else if (attribute == AXAttribute::focusedUIElement) {
        // Until treeAnswers holds, the focused element is hidden even when one is recorded.
        if (!app.treeAnswers() || !state_->node(app.focusedElement)) {
            return AXError::noValue;
        }
        value = AXValue::element(elementOf(app.focusedElement));
    } else if (attribute == AXAttribute::frontmost) {
        value = AXValue::boolean(state_->frontmostPid() == app.pid);
    } else if (attribute == AXAttribute::manualAccessibility) {
        // These two flags exist only for applications that accept them; otherwise the attribute is
        // unsupported, and isAttributeSettable and writeApplication rely on the same acceptance
        // flags.
        if (!app.acceptsManualAccessibility) {
            return AXError::attributeUnsupported;
        }
        value = AXValue::boolean(app.manualAccessibility);
    } else if (attribute == AXAttribute::enhancedUserInterface) {
        if (!app.acceptsEnhancedUserInterface) {
            return AXError::attributeUnsupported;
        }
        value = AXValue::boolean(app.enhancedUserInterface);
    } else {
        return AXError::attributeUnsupported;
    }
    return AXError::success;
}

AXError SimAccessibility::readNode(SimAppRecord& app, SimNode& node, std::string_view attribute,
                                   AXValue& value)
{
    const auto elementOf = [&](std::uint64_t id) { return state_->element(app.pid, id); };
    if (attribute == AXAttribute::role) {
        value = AXValue::string(node.role);
    } else if (attribute == AXAttribute::roleDescription) {
        value = AXValue::string(node.roleDescription);
    } else if (attribute == AXAttribute::subrole) {
        return optionalString(node.subrole, value);
    } else if (attribute == AXAttribute::identifier) {
        return optionalString(node.identifier, value);
    } else if (attribute == AXAttribute::description) {
        return optionalString(node.description, value);
    } else if (attribute == AXAttribute::title) {
        return optionalString(node.title, value);
    } else if (attribute == AXAttribute::parent) {
        // A top-level element reports its application as parent, so a window's parent is the
        // application element rather than nothing.
        value = AXValue::element(
            elementOf(node.parent != 0 ? node.parent : SimDesktopState::applicationToken(app.pid)));
    } else if (attribute == AXAttribute::children) {
        // Only top-level elements are held back: a nested element answers its children whatever
        // treeAnswers says.
        std::vector<AXUIElement> elements;
        // Until an application builds its tree, its windows look empty.
        if (node.parent != 0 || app.treeAnswers()) {
            for (const std::uint64_t id : node.children) {
                // Ids whose node is no longer live are left out.
                if (state_->node(id)) {
                    elements.push_back(elementOf(id));
                }
            }
        }
        value = AXValue::elements(std::move(elements));
    } else if (attribute == AXAttribute::window) {
        const std::uint64_t window = state_->windowOf(node.id);
        // Zero means the element sits under a top-level element that is not a window, such as a
        // menu.
        if (window == 0) {
            return AXError::noValue;
        }
        value = AXValue::element(elementOf(window));
    } else if (attribute == AXAttribute::position) {
        value = AXValue::point(node.frame.origin);
    } else if (attribute == AXAttribute::size) {
        value = AXValue::size(node.frame.size);
    } else if (attribute == AXAttribute::focused) {
        value = AXValue::boolean(app.focusedElement == node.id);
    } else if (attribute == AXAttribute::url) {
        // Only web areas support the URL, and a web area without one reports noValue.
        if (node.role != AXRole::webArea) {
            return AXError::attributeUnsupported;
        }
        if (!node.url) {
            return AXError::noValue;
        }
        value = AXValue::url(*node.url);
    } else if (node.isText()) {
        return readText(node, attribute, value);
    } else if (attribute == AXAttribute::value && node.staticValue) {
        value = AXValue::string(*node.staticValue);
    } else {
        return AXError::attributeUnsupported;
    }
    return AXError::success;
}

AXError SimAccessibility::readText(SimNode& node, std::string_view attribute, AXValue& value)
{
    // Lengths and positions here count UTF-16 code units, not characters or bytes.
    const auto length = static_cast<std::int64_t>(node.text.size());
    if (attribute == AXAttribute::value) {
        value = AXValue::string(textOf(node, 0, node.text.size()));
    } else if (attribute == AXAttribute::placeholderValue) {
        return optionalString(node.placeholder, value);
    } else if (attribute == AXAttribute::selectedTextRange) {
        value = AXValue::range(node.selection);
    } else if (attribute == AXAttribute::selectedText) {
        // For a secure field this gives bullets, as value does.
        value = AXValue::string(textOf(node, static_cast<std::size_t>(node.selection.location),
                                       static_cast<std::size_t>(node.selection.end())));
    } else if (attribute == AXAttribute::numberOfCharacters) {
        value = AXValue::number(static_cast<double>(length));
    } else if (attribute == AXAttribute::insertionPointLineNumber) {
        // The caret's line is taken from the selection's start, using SimTextLayout's layout of
        // the whole text.
        const auto position =
            SimTextLayout::positionOf(node.text, static_cast<std::size_t>(node.selection.location));
        value = AXValue::number(static_cast<double>(position.line));
    } else if (attribute == AXAttribute::visibleCharacterRange) {
        // The whole text always counts as visible.
        value = AXValue::range({0, length});
    } else {
        return AXError::attributeUnsupported;
    }
    return AXError::success;
}

AXError SimAccessibility::setAttributeValue(const AXUIElement& element, std::string_view attribute,
                                            const AXValue& value)
{
    const auto lock = state_->lock();
    Target target;
    if (const AXError error = admit(element, target); error != AXError::success) {
        return error;
    }
    // Only node tokens fill target.node, so no system-wide check is needed before a node write.
    if (target.node) {
        return writeNode(*target.node, attribute, value);
    }
    // The system-wide element has no writable attributes.
    if (element.token() == SimDesktopState::systemWideToken) {
        return AXError::attributeUnsupported;
    }
    return writeApplication(*target.app, attribute, value);
}

AXError SimAccessibility::writeApplication(SimAppRecord& app, std::string_view attribute,
                                           const AXValue& value)
{
    // Only the two application flags are writable, and only on an application that accepts the
    // named one. The value must read as a boolean, or the write fails with illegalArgument.
    const bool manual = attribute == AXAttribute::manualAccessibility;
    if (!manual && attribute != AXAttribute::enhancedUserInterface) {
        return AXError::attributeUnsupported;
    }
    if (!(manual ? app.acceptsManualAccessibility : app.acceptsEnhancedUserInterface)) {
        return AXError::attributeUnsupported;
    }
    const auto flag = value.asBool();
    if (!flag) {
        return AXError::illegalArgument;
    }
    (manual ? app.manualAccessibility : app.enhancedUserInterface) = *flag;
    return AXError::success;
}

AXError SimAccessibility::writeNode(SimNode& node, std::string_view attribute, const AXValue& value)
{
    // Setting focused to false succeeds without changing anything. Only true moves focus, through
    // SimDesktopState::focus, which also updates the focused window and notifies.
    if (attribute == AXAttribute::focused) {
        const auto flag = value.asBool();
        if (!flag) {
            return AXError::illegalArgument;
        }
        if (*flag) {
            state_->focus(node.id);
        }
        return AXError::success;
    }
    const bool textEdit = attribute == AXAttribute::value || attribute == AXAttribute::selectedTextRange ||
                          attribute == AXAttribute::selectedText;
    if (!node.isText() || !textEdit) {
        return AXError::attributeUnsupported;
    }
    // A refusing field fails with its configured error before the value is checked, so a malformed
    // value still gets the refusal.
    if (node.refusedWrites) {
        return *node.refusedWrites;
    }
    if (attribute == AXAttribute::selectedTextRange) {
        const auto range = value.asRange();
        if (!range || !isValidRange(*range, node.text.size())) {
            return AXError::illegalArgument;
        }
        state_->setSelection(node, *range);
        return AXError::success;
    }
    const auto text = value.asString();
    if (!text) {
        return AXError::illegalArgument;
    }
    // Writing value replaces the whole text and puts the caret at its end. Writing selectedText
    // replaces the selected span and puts the caret after the insertion. Example: with text hello
    // and selection {1, 3}, selectedText X gives hXo with the caret at {2, 0}.
    if (attribute == AXAttribute::value) {
        state_->setText(node, text::toUtf16(*text));
    } else {
        state_->replaceText(node, static_cast<std::size_t>(node.selection.location),
                            static_cast<std::size_t>(node.selection.end()), text::toUtf16(*text));
    }
    // A field set to misplace the selection then moves the caret to the start and still reports
    // success; this sends one more selectedTextChanged.
    if (node.misplacesSelection) {
        state_->setSelection(node, {0, 0});
    }
    return AXError::success;
}

// Answers whether a write could succeed, without writing. focused is settable on every node, and
// text edits are settable unless the field refuses writes. For other attributes the read path only
// tells unsupported from supported, and a supported one is reported as not settable. The two
// application flags are settable when accepted, because readApplication otherwise returns
// unsupported.
AXError SimAccessibility::isAttributeSettable(const AXUIElement& element, std::string_view attribute,
                                              bool& settable)
{
    const auto lock = state_->lock();
    Target target;
    if (const AXError error = admit(element, target); error != AXError::success) {
        return error;
    }
    AXValue ignored;
    if (target.node) {
        SimNode& node = *target.node;
        const bool textEdit = attribute == AXAttribute::value ||
                              attribute == AXAttribute::selectedTextRange ||
                              attribute == AXAttribute::selectedText;
        if (attribute == AXAttribute::focused || (node.isText() && textEdit)) {
            settable = attribute == AXAttribute::focused || !node.refusedWrites;
            return AXError::success;
        }
        // A noValue read still counts as supported, so the answer is false with success.
        const AXError error = readNode(*target.app, node, attribute, ignored);
        if (error == AXError::attributeUnsupported) {
            return error;
        }
    } else if (element.token() == SimDesktopState::systemWideToken) {
        const AXError error = readSystemWide(attribute, ignored);
        if (error == AXError::attributeUnsupported || error == AXError::cannotComplete) {
            return error;
        }
    } else {
        const AXError error = readApplication(*target.app, attribute, ignored);
        if (error == AXError::attributeUnsupported) {
            return error;
        }
        if (attribute == AXAttribute::manualAccessibility ||
            attribute == AXAttribute::enhancedUserInterface) {
            settable = true;
            return AXError::success;
        }
    }
    settable = false;
    return AXError::success;
}

AXError SimAccessibility::copyParameterizedAttributeValue(const AXUIElement& element,
                                                          std::string_view attribute,
                                                          const AXValue& parameter, AXValue& value)
{
    const auto lock = state_->lock();
    Target target;
    if (const AXError error = admit(element, target); error != AXError::success) {
        return error;
    }
    const bool bounds = attribute == AXAttribute::boundsForRange;
    // Only text fields answer the two range attributes. Anything else, including application and
    // system-wide elements, reports the parameterized attribute unsupported.
    if (!target.node || !target.node->isText() || (!bounds && attribute != AXAttribute::stringForRange)) {
        return AXError::parameterizedAttributeUnsupported;
    }
    const SimNode& node = *target.node;
    const auto range = parameter.asRange();
    if (!range || !isValidRange(*range, node.text.size())) {
        return AXError::illegalArgument;
    }
    const auto start = static_cast<std::size_t>(range->location);
    const auto end = static_cast<std::size_t>(range->end());
    if (bounds) {
        // The caret override applies only to an empty range and only when set. Otherwise the
        // field-wide override answers, and without either the computed layout does. Example: with
        // only a caret override, range {4, 0} answers the caret box and {4, 2} the layout bounds.
        const std::optional<Rect>& override =
            start == end && node.caretBoundsOverride ? node.caretBoundsOverride : node.boundsOverride;
        value = AXValue::rect(
            override.value_or(SimTextLayout::boundsForRange(node.text, node.frame, start, end)));
    } else {
        value = AXValue::string(textOf(node, start, end));
    }
    return AXError::success;
}

// Skips admit, so the timeout is stored even for a dead element or an untrusted state, and the
// float widens to double. On the system-wide element it sets the default for every token that has
// no timeout of its own.
AXError SimAccessibility::setMessagingTimeout(const AXUIElement& element, float seconds)
{
    const auto lock = state_->lock();
    state_->setMessagingTimeout(element.token(), seconds);
    return AXError::success;
}

}  // namespace qm
