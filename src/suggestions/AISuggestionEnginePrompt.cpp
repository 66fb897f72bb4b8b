// Context harvest and prompt building of AISuggestionEngine.
#include <string>
#include <vector>

#include "base/Text.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/accessibility/Accessibility.h"
#include "platform/workspace/Workspace.h"
#include "suggestions/AISuggestionEngine.h"

namespace qm {

namespace {

// A non-empty text attribute of `element`; nothing on any error.
std::optional<std::string> nonEmptyAttribute(const AXUIElement& element, std::string_view attribute)
{
    AXValue value;
    if (element.copyAttributeValue(attribute, value) != AXError::success) {
        return std::nullopt;
    }
    auto text = value.asString();
    // An attribute that exists but has no string form is treated like an absent one.
    if (!text || text->empty()) {
        return std::nullopt;
    }
    return text;
}

// The last `count` user-perceived characters of `value`.
std::string trailingCharacters(const std::string& value, std::size_t count)
{
    // Counting and cutting by graphemes keeps an accented or multi-byte character whole. For
    // example, "héllo" (5 graphemes, 6 bytes) with count 3: truncateGraphemes keeps the first 2
    // graphemes, "hé" (3 bytes), and substr(3) returns "llo".
    const std::size_t total = text::graphemeCount(value);
    if (total <= count) {
        return value;
    }
    return value.substr(text::truncateGraphemes(value, total - count).size());
}

// Rewrite and translate splice action.value() into fixed wording, and custom passes the value
// through verbatim. Explain breaks out of the switch, so it shares the final return with any kind
// the switch does not list.
std::string instruction(const AIActionType& action)
{
    switch (action.kind()) {
    case AIActionType::Kind::rewrite:
        return "Please rewrite the following text to sound extremely " + action.value() +
               ". Preserve the original core intent, but format nicely. Reply ONLY with the rewritten text "
               "and "
               "nothing else (no conversational filler).";
    case AIActionType::Kind::translate:
        return "Please translate the following text to " + action.value() +
               ". Return ONLY the translation without any quote marks or explanations.";
    case AIActionType::Kind::custom:
        return action.value();
    case AIActionType::Kind::summarize:
        return "Please summarize the following text into key bullet points or a short, impactful paragraph. "
               "Avoid conversational intros.";
    case AIActionType::Kind::explain:
        break;
    }
    return "Please briefly explain the following text or code snippet clearly. Be concise and precise. Avoid "
           "conversational intros.";
}

void appendQuoted(std::string& prompt, std::string_view heading, const std::string& body)
{
    // Triple quotes fence the body so the model can see where the quoted text starts and ends; a
    // blank line follows each block.
    prompt += heading;
    prompt += ":\n\"\"\"\n";
    prompt += body;
    prompt += "\n\"\"\"\n\n";
}

}  // namespace

AISuggestionEngine::HarvestedContext AISuggestionEngine::harvestContext() const
{
    HarvestedContext context;
    AXValue focusedValue;
    const AXError focusedError =
        accessibility_.systemWideElement().copyAttributeValue(AXAttribute::focusedUIElement, focusedValue);
    // The frontmost app is recorded before the focus check, so a context can carry only the app
    // when nothing usable has focus.
    if (const auto frontmost = workspace_.frontmostApplication()) {
        context.appBundleId = frontmost->bundleIdentifier;
    }
    // A failed query and a value that is not an element both count as no focused element; isNull
    // then catches an empty element handle.
    const auto focused = focusedError == AXError::success ? focusedValue.asElement() : std::nullopt;
    if (!focused || focused->isNull()) {
        return context;
    }
    context.selectedText = nonEmptyAttribute(*focused, AXAttribute::selectedText);
    if (auto value = nonEmptyAttribute(*focused, AXAttribute::value)) {
        // Only the last kSurroundingCharacters graphemes of the field's value are kept, so a long
        // document adds at most that much to the prompt.
        context.surroundingValue = trailingCharacters(*value, kSurroundingCharacters);
    }
    // The domain hook is optional; without it the context never has a domain.
    if (focusedDomain_) {
        context.domain = focusedDomain_(*focused);
    }
    return context;
}

std::string AISuggestionEngine::buildFinalPrompt(const std::string& basePrompt,
                                                 const AIActionType& action) const
{
    std::string prompt;
    // With enhanced context off, the prompt holds only the instructions and the fenced query.
    if (isEnhancedContextEnabled()) {
        const auto context = harvestContext();
        std::vector<std::string> environment;
        if (context.appBundleId) {
            environment.push_back("App: " + *context.appBundleId);
        }
        if (context.domain) {
            environment.push_back("Website: " + *context.domain);
        }
        if (!environment.empty()) {
            prompt += "Environment Context [";
            for (std::size_t i = 0; i < environment.size(); ++i) {
                // Items are joined with ", ". For example, an app and a domain give "Environment
                // Context [App: A, Website: W]", and with neither the whole line is left out.
                prompt += (i ? ", " : "") + environment[i];
            }
            prompt += "]\n";
        }
        // Selected text takes precedence over the surrounding value, and at most one context block
        // is added.
        if (context.selectedText && !context.selectedText->empty()) {
            appendQuoted(prompt, "Selected Text Context", *context.selectedText);
        } else if (context.surroundingValue && !context.surroundingValue->empty()) {
            appendQuoted(prompt, "Surrounding Text Context", *context.surroundingValue);
        }
    }
    // The order is fixed: environment, context block, instructions, then the user's text in its
    // own fence.
    prompt += "Instructions:\n";
    prompt += instruction(action);
    prompt += "\n\nText/Query:\n\"\"\"\n";
    prompt += basePrompt;
    prompt += "\n\"\"\"";
    return prompt;
}

}  // namespace qm
