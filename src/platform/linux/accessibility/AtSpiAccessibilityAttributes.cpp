/*
 * Carries out the attribute calls on the accessibility worker. Each public entry point copies its
 * arguments into a closure, hands it to call(), and copies the answer back only when the call
 * succeeded, so the caller's output stays untouched on any error. Outputs live in shared_ptrs
 * because call() can give up waiting while the worker is still running the closure, which then
 * writes into memory that is still alive. On the worker, operate() sorts each request by its
 * element's token: the system-wide element, an application element, or an element from the table.
 * It then passes the request to the matching reader, writer or settable check.
 */
#include "platform/linux/accessibility/AtSpiAccessibility.h"

#include <unistd.h>

#include <atspi/atspi.h>

#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXRole.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/accessibility/AtSpiAccessibilityWorkerState.h"
#include "platform/linux/accessibility/AtSpiApplicationContext.h"
#include "platform/linux/accessibility/AtSpiApplicationReaders.h"
#include "platform/linux/accessibility/AtSpiElementReaders.h"
#include "platform/linux/accessibility/AtSpiElementWriter.h"
#include "platform/linux/accessibility/AtSpiError.h"
#include "platform/linux/accessibility/AtSpiInterfaces.h"
#include "platform/linux/accessibility/AtSpiReadContext.h"
#include "platform/linux/accessibility/AtSpiRoles.h"
#include "platform/linux/accessibility/AtSpiTextField.h"
#include "platform/linux/accessibility/AtSpiTextReaders.h"
#include "platform/linux/accessibility/AtSpiVisit.h"

namespace qm {

// Reads first wait for the last key's echo, so a read right after a key sees the application's
// answer to it. The attribute is copied into a std::string because the closure may outlive the
// caller's view.
AXError AtSpiAccessibility::copyAttributeValue(const AXUIElement& element, std::string_view attribute,
                                               AXValue& value)
{
    awaitKeyEcho(attribute);
    auto out = std::make_shared<AXValue>();
    auto settable = std::make_shared<bool>(false);
    const AXError error =
        call(element, [this, element, attribute = std::string(attribute), out, settable](WorkerState& state) {
            return operate(state, element, Operation::read, attribute, AXValue(), *out, *settable);
        });
    if (error == AXError::success) {
        value = *out;
    }
    return error;
}

// All attributes share one worker visit. Each read's own error lands in its AttributeRead, so the
// closure itself always reports success, and only a failed call() (timeout, disabled, own window)
// replaces every answer.
void AtSpiAccessibility::copyAttributeValues(const AXUIElement& element,
                                             const std::vector<std::string_view>& attributes,
                                             std::vector<AttributeRead>& values)
{
    for (const std::string_view attribute : attributes) {
        awaitKeyEcho(attribute);
    }
    // Pre-sized so that index i of the answers matches attribute i of the request.
    auto reads = std::make_shared<std::vector<AttributeRead>>(attributes.size());
    std::vector<std::string> names(attributes.begin(), attributes.end());
    const AXError error = call(element, [this, element, names, reads](WorkerState& state) {
        for (std::size_t index = 0; index < names.size(); ++index) {
            bool settable = false;
            AttributeRead& read = (*reads)[index];
            read.error =
                operate(state, element, Operation::read, names[index], AXValue(), read.value, settable);
        }
        return AXError::success;
    });
    if (error != AXError::success) {
        // Not carried out in time (the worker may still be at it, with its
        // own copy of the answers): every answer is that.
        values.assign(attributes.size(), AttributeRead{error, AXValue()});
        return;
    }
    values = std::move(*reads);
}

// Writes do not wait for a key's echo. `out` and `settable` exist only because operate() takes
// them, and the write leaves both unused.
AXError AtSpiAccessibility::setAttributeValue(const AXUIElement& element, std::string_view attribute,
                                              const AXValue& value)
{
    auto out = std::make_shared<AXValue>();
    auto settable = std::make_shared<bool>(false);
    return call(element, [this, element, attribute = std::string(attribute), value, out,
                          settable](WorkerState& state) {
        return operate(state, element, Operation::write, attribute, value, *out, *settable);
    });
}

// Only table elements can hold text, so the system-wide and application elements are turned away
// here without a trip to the worker.
AXError AtSpiAccessibility::replaceRange(const AXUIElement& element, const AXTextRange& range,
                                         const std::string& text)
{
    const std::uint64_t token = element.token();
    if (token == AtSpiElementTable::systemWideToken || AtSpiElementTable::isApplicationToken(token)) {
        return AXError::attributeUnsupported;
    }
    // The key poster is loaded on the calling thread when the call is made. keyWindow() is asked
    // on the worker, and only when there is a poster to send the fallback keys; otherwise the
    // window is 0.
    return call(element, [this, token, range, text, keys = keys_.load()](WorkerState& state) {
        AtspiAccessible* accessible = state.table.accessibleOf(token);
        if (accessible == nullptr) {
            return AXError::invalidUIElement;
        }
        GError* error = nullptr;
        const AtspiRole role = AtSpiVisit::roleOf(accessible, &error);
        if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
            return failed;
        }
        // A password field's text is never read, so it cannot be edited by range.
        if (AtSpiRoles::isSecure(role) || !AtSpiInterfaces::isText(accessible)) {
            return AXError::attributeUnsupported;
        }
        AtSpiTextField field(accessible, state.table);
        // The field is read before the replace, and any failure of that read is returned
        // unchanged, with no edit attempted.
        if (const AXError failed = field.read(); failed != AXError::success) {
            return failed;
        }
        return field.replaceRange(range, text, state.textChanges, state.callTimeout, keys,
                                  keys != nullptr ? keyWindow() : 0);
    });
}

// The same shape as copyAttributeValue, but without a key-echo wait. `settable` is written only
// when the call succeeds.
AXError AtSpiAccessibility::isAttributeSettable(const AXUIElement& element, std::string_view attribute,
                                                bool& settable)
{
    auto out = std::make_shared<AXValue>();
    auto answer = std::make_shared<bool>(false);
    const AXError error =
        call(element, [this, element, attribute = std::string(attribute), out, answer](WorkerState& state) {
            return operate(state, element, Operation::settable, attribute, AXValue(), *out, *answer);
        });
    if (error == AXError::success) {
        settable = *answer;
    }
    return error;
}

AXError AtSpiAccessibility::copyParameterizedAttributeValue(const AXUIElement& element,
                                                            std::string_view attribute,
                                                            const AXValue& parameter, AXValue& value)
{
    auto out = std::make_shared<AXValue>();
    auto settable = std::make_shared<bool>(false);
    const AXError error = call(element, [this, element, attribute = std::string(attribute), parameter, out,
                                         settable](WorkerState& state) {
        return operate(state, element, Operation::parameterized, attribute, parameter, *out, *settable);
    });
    if (error == AXError::success) {
        value = *out;
    }
    return error;
}

// Runs on the worker. The first two branches return from every case of their switch, so only table
// elements reach the lookup below.
AXError AtSpiAccessibility::operate(WorkerState& state, const AXUIElement& element, Operation operation,
                                    std::string_view attribute, const AXValue& in, AXValue& out,
                                    bool& settable)
{
    const std::uint64_t token = element.token();
    if (token == AtSpiElementTable::systemWideToken) {
        switch (operation) {
        case Operation::read:
            return readSystemWide(state, attribute, out);
        case Operation::settable: {
            // For the system-wide element, settable answers "supported, never settable". Any read
            // error other than attributeUnsupported counts as support; for example,
            // focusedUIElement with nothing focused reads noValue and still gives success with
            // settable false.
            const AXError error = readSystemWide(state, attribute, out);
            settable = false;
            return error == AXError::attributeUnsupported ? error : AXError::success;
        }
        case Operation::write:
            return AXError::attributeUnsupported;
        case Operation::parameterized:
            return AXError::parameterizedAttributeUnsupported;
        }
    }
    if (AtSpiElementTable::isApplicationToken(token)) {
        AtspiAccessible* app = state.table.applicationOf(element.pid());
        if (app == nullptr) {
            return AXError::invalidUIElement;
        }
        // Of an application's attributes, only these two are settable or writable.
        const bool enablement =
            attribute == AXAttribute::manualAccessibility || attribute == AXAttribute::enhancedUserInterface;
        switch (operation) {
        case Operation::read:
            return readApplication(state, element.pid(), app, attribute, out);
        case Operation::settable: {
            const AXError error = readApplication(state, element.pid(), app, attribute, out);
            settable = enablement;
            return error == AXError::attributeUnsupported ? error : AXError::success;
        }
        case Operation::write: {
            if (!enablement) {
                return AXError::attributeUnsupported;
            }
            // A value that is not a boolean gives illegalArgument. true succeeds with nothing to
            // do, and false gives failure.
            const auto flag = in.asBool();
            if (!flag) {
                return AXError::illegalArgument;
            }
            // What GTK, Qt and Chromium need to expose their trees is the
            // desktop's accessibility being on, which trust (checked before
            // this call) already means; it is never switched off for one
            // application.
            return *flag ? AXError::success : AXError::failure;
        }
        case Operation::parameterized:
            return AXError::parameterizedAttributeUnsupported;
        }
    }
    // No state check first: libatspi reports an object whose state it
    // could not fetch in time as defunct, which would make a hung
    // application look gone. The call itself tells the two apart.
    AtspiAccessible* accessible = state.table.accessibleOf(token);
    if (accessible == nullptr) {
        return AXError::invalidUIElement;
    }
    switch (operation) {
    case Operation::read:
        return readElement(state, accessible, attribute, out);
    case Operation::write: {
        SyntheticEventPoster* keys = keys_.load();
        const AXError written =
            AtSpiElementWriter::write(accessible, state.table, attribute, in, state.callTimeout, keys,
                                      keys != nullptr ? keyWindow() : 0);
        // After a write, the current visit's remembered texts are dropped, so a later read in the
        // same visit asks the field again instead of seeing its text from before the write.
        if (AtSpiVisit* visit = AtSpiVisit::current()) {
            visit->forgetTexts();
        }
        return written;
    }
    case Operation::settable:
        return isSettable(state, accessible, attribute, settable);
    case Operation::parameterized:
        return AtSpiTextReaders::readForRange(accessible, state.table, attribute, in, out);
    }
    // Reached only for an Operation outside the four enumerators.
    return AXError::failure;
}

// Only role, focusedUIElement and focusedApplication are known here; every other attribute is
// unsupported.
AXError AtSpiAccessibility::readSystemWide(WorkerState& state, std::string_view attribute, AXValue& value)
{
    if (attribute == AXAttribute::role) {
        value = AXValue::string(std::string(AXRole::systemWide));
        return AXError::success;
    }
    if (attribute == AXAttribute::focusedUIElement) {
        AtspiAccessible* focused = focusedInFront(state);
        if (focused == nullptr) {
            return AXError::noValue;
        }
        value = AXValue::element(elementFor(state, focused));
        return AXError::success;
    }
    if (attribute == AXAttribute::focusedApplication) {
        // Unlike focusedUIElement, this takes the application from the bus alone (focused element,
        // else active window), without the front-window search.
        AtspiAccessible* anchor = state.focus.focused();
        if (anchor == nullptr) {
            anchor = state.focus.activeWindow();
        }
        if (anchor == nullptr) {
            return AXError::noValue;
        }
        const std::int32_t pid = state.table.pidOf(anchor);
        value =
            AXValue::element(AXUIElement(shared_from_this(), pid, AtSpiElementTable::applicationToken(pid)));
        return AXError::success;
    }
    return AXError::attributeUnsupported;
}

// Keeps the bus's focused element unless the window system names a different front process. That
// includes no front process known (0 or less), the front being this program, or the focused
// element already belonging to it. The frontmost callback is called under frontmostMutex_ so that
// replacing it cannot race with this read.
AtspiAccessible* AtSpiAccessibility::focusedInFront(WorkerState& state)
{
    AtspiAccessible* focused = state.focus.focused();
    std::int32_t front = 0;
    {
        std::lock_guard lock(frontmostMutex_);
        front = frontmost_ ? frontmost_() : 0;
    }
    if (front <= 0 || front == static_cast<std::int32_t>(getpid()) ||
        (focused != nullptr && state.table.pidOf(focused) == front)) {
        return focused;
    }
    const auto now = std::chrono::steady_clock::now();
    // A search that found nothing is remembered per process. For example, with front 1234 and a
    // failed search at time t, every read before t + 1 s returns the bus's focus at once. A
    // different front process is searched straight away.
    if (front == state.searchedFront && now - state.searchedFrontAt < frontFieldSearchInterval) {
        return focused;
    }
    AtspiAccessible* application = state.table.applicationOf(front);
    AtspiAccessible* field =
        application != nullptr ? state.focus.adoptFieldOf(application, frontFieldSearchBudget) : nullptr;
    if (field == nullptr) {
        state.searchedFront = front;
        state.searchedFrontAt = now;
        return focused;
    }
    // A found field clears the memory, so the next mismatch searches again rather than being
    // throttled.
    state.searchedFront = 0;
    return field;
}

AXError AtSpiAccessibility::readApplication(WorkerState& state, std::int32_t pid, AtspiAccessible* app,
                                            std::string_view attribute, AXValue& value)
{
    // Captures `state` by reference, so the function is only valid during this read, which it does
    // not outlive.
    const std::function<AXUIElement(AtspiAccessible*)> elementOf = [this, &state](AtspiAccessible* other) {
        return elementFor(state, other);
    };
    return AtSpiApplicationReaders::read({state.table, state.focus, elementOf, pid, app}, attribute, value);
}

AXError AtSpiAccessibility::readElement(WorkerState& state, AtspiAccessible* accessible,
                                        std::string_view attribute, AXValue& value)
{
    GError* error = nullptr;
    // The role is fetched first because the element readers are told it, and a failure to fetch it
    // (such as a timed-out call) is returned as the read's error.
    const AtspiRole atspiRole = AtSpiVisit::roleOf(accessible, &error);
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    const std::function<AXUIElement(AtspiAccessible*)> elementOf = [this, &state](AtspiAccessible* other) {
        return elementFor(state, other);
    };
    return AtSpiElementReaders::read({state.table, elementOf, accessible, atspiRole}, attribute, value);
}

AXError AtSpiAccessibility::isSettable(WorkerState& state, AtspiAccessible* accessible,
                                       std::string_view attribute, bool& settable)
{
    // A writer that knows the answer for this element and attribute settles it without any read.
    if (const auto known = AtSpiElementWriter::settable(accessible, attribute)) {
        settable = *known;
        return AXError::success;
    }
    AXValue ignored;
    // Otherwise the attribute is read and its value thrown away, only to tell unsupported or timed
    // out apart from the rest. Any other outcome, noValue included, gives success with settable
    // false.
    const AXError error = readElement(state, accessible, attribute, ignored);
    if (error == AXError::attributeUnsupported || error == AXError::cannotComplete) {
        return error;
    }
    settable = false;
    return AXError::success;
}

}  // namespace qm
