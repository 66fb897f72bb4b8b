/*
 * Answers text attribute reads by looking the attribute name up in one of two reader tables.
 * Password fields use the secure table, whose readers get only the character count, plus the caret
 * where needed: the value becomes bullets and the selection an empty range at the caret. Other
 * elements are read once through AtSpiTextField, and each reader derives its answer from that one
 * UTF-16 text. Placeholder reads come before both paths and use the element's attribute table.
 * readForRange serves the two parameterized attributes and checks the range against the text
 * length before slicing or measuring.
 */
#include "platform/linux/accessibility/AtSpiTextReaders.h"

#include <algorithm>
#include <string>

#include <atspi/atspi.h>

#include "base/Text.h"
#include "platform/accessibility/AXAttribute.h"
#include "platform/accessibility/AXValue.h"
#include "platform/linux/GLibOwned.h"
#include "platform/linux/accessibility/AtSpiError.h"
#include "platform/linux/accessibility/AtSpiInterfaces.h"
#include "platform/linux/accessibility/AtSpiReadContext.h"
#include "platform/linux/accessibility/AtSpiStrings.h"
#include "platform/linux/accessibility/AtSpiTextField.h"
#include "platform/linux/accessibility/AtSpiVisit.h"

namespace qm::AtSpiTextReaders {

namespace {

// Of a password field, knowing only its character count.
struct SecureReader {
    std::string_view attribute;
    AXError (*read)(AtspiAccessible* accessible, gint count, AXValue& value);
};

// Of any other text element, its text read once.
struct FieldReader {
    std::string_view attribute;
    AXError (*read)(const AtSpiTextField& field, AXValue& value);
};

AXError readPlaceholder(AtspiAccessible* accessible, AXValue& value)
{
    GError* error = nullptr;
    const GOwned<GHashTable> attributes(atspi_accessible_get_attributes(accessible, &error));
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    // An element with no attributes, or none under the placeholder-text key, leaves the string
    // empty, and AtSpiStrings::optional gets it as such.
    std::string placeholder;
    if (attributes) {
        if (const auto* text =
                static_cast<const gchar*>(g_hash_table_lookup(attributes.get(), "placeholder-text"))) {
            placeholder = text;
        }
    }
    return AtSpiStrings::optional(std::move(placeholder), value);
}

AXError readSecureCaret(AtspiAccessible* accessible, gint& caret)
{
    GError* error = nullptr;
    caret = atspi_text_get_caret_offset(ATSPI_TEXT(accessible), &error);
    if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
        return failed;
    }
    // A negative offset is a caret the application could not give, so it fails as cannotComplete
    // rather than becoming a range at a negative location.
    return caret < 0 ? AXError::cannotComplete : AXError::success;
}

// Each entry gets the count that read() fetched once, so the value, the count and the visible
// range never touch the text; only the selection and the line number go back to the bus, for the
// caret.
constexpr SecureReader secureReaders[] = {
    {AXAttribute::value,
     [](AtspiAccessible*, gint count, AXValue& value) {
         value = AXValue::string(AtSpiStrings::bullets(count));
         return AXError::success;
     }},
    {AXAttribute::numberOfCharacters,
     [](AtspiAccessible*, gint count, AXValue& value) {
         value = AXValue::number(count);
         return AXError::success;
     }},
    {AXAttribute::selectedText,
     [](AtspiAccessible*, gint, AXValue& value) {
         value = AXValue::string("");
         return AXError::success;
     }},
    {AXAttribute::selectedTextRange,
     [](AtspiAccessible* accessible, gint, AXValue& value) {
         gint caret = 0;
         if (const AXError failed = readSecureCaret(accessible, caret); failed != AXError::success) {
             return failed;
         }
         // A password field reports no selected characters: the range is always empty at the
         // caret, e.g. caret 3 gives {3, 0}.
         value = AXValue::range({caret, 0});
         return AXError::success;
     }},
    {AXAttribute::insertionPointLineNumber,
     [](AtspiAccessible* accessible, gint, AXValue& value) {
         gint caret = 0;
         if (const AXError failed = readSecureCaret(accessible, caret); failed != AXError::success) {
             return failed;
         }
         // The caret is still read, so a failing bus read fails this attribute too; the line is
         // always 0 because the text, and so its line breaks, is never read.
         value = AXValue::number(0);
         return AXError::success;
     }},
    {AXAttribute::visibleCharacterRange,
     [](AtspiAccessible*, gint count, AXValue& value) {
         // The whole field counts as visible: the range spans all count characters from 0.
         value = AXValue::range({0, count});
         return AXError::success;
     }},
};

// The selection of `field`, and the text before and in it.
template <AXValue (*give)(std::u16string_view text, const AXTextRange& range)>
AXError readSelection(const AtSpiTextField& field, AXValue& value)
{
    AXTextRange range;
    if (const AXError failed = field.selection(range); failed != AXError::success) {
        return failed;
    }
    // The range and field.text() come from the same read, so `give` can slice the text by the
    // range directly.
    value = give(field.text(), range);
    return AXError::success;
}

AXValue selectedRange(std::u16string_view, const AXTextRange& range)
{
    return AXValue::range(range);
}

AXValue selectedText(std::u16string_view text, const AXTextRange& range)
{
    // Takes length UTF-16 units from location and converts them, e.g. u"hello" with {1, 3} gives
    // "ell".
    return AXValue::string(text::toUtf8(
        text.substr(static_cast<std::size_t>(range.location), static_cast<std::size_t>(range.length))));
}

AXValue insertionLine(std::u16string_view text, const AXTextRange& range)
{
    const auto before = text.substr(0, static_cast<std::size_t>(range.location));
    return AXValue::number(static_cast<double>(std::count(before.begin(), before.end(), u'\n')));
}

std::int64_t lengthOf(const AtSpiTextField& field)
{
    // The length is in UTF-16 units, so a character beyond the Basic Multilingual Plane counts as
    // 2.
    return static_cast<std::int64_t>(field.text().size());
}

// Every entry here works from the text already read; an attribute not listed fails in read() with
// attributeUnsupported, but only after that read.
constexpr FieldReader fieldReaders[] = {
    {AXAttribute::value,
     [](const AtSpiTextField& field, AXValue& value) {
         value = AXValue::string(text::toUtf8(field.text()));
         return AXError::success;
     }},
    {AXAttribute::numberOfCharacters,
     [](const AtSpiTextField& field, AXValue& value) {
         value = AXValue::number(static_cast<double>(lengthOf(field)));
         return AXError::success;
     }},
    {AXAttribute::visibleCharacterRange,
     [](const AtSpiTextField& field, AXValue& value) {
         value = AXValue::range({0, lengthOf(field)});
         return AXError::success;
     }},
    {AXAttribute::selectedTextRange, &readSelection<&selectedRange>},
    {AXAttribute::selectedText, &readSelection<&selectedText>},
    {AXAttribute::insertionPointLineNumber, &readSelection<&insertionLine>},
};

}  // namespace

AXError read(const AtSpiReadContext& context, bool secure, std::string_view attribute, AXValue& value)
{
    // The placeholder is answered from the element's attributes before any text or count is read,
    // for password fields as well.
    if (attribute == AXAttribute::placeholderValue) {
        return readPlaceholder(context.accessible, value);
    }
    if (secure) {
        // A password field's text is never asked for; its length is all that is given.
        GError* error = nullptr;
        // The count is read before the lookup, so a bus failure is reported ahead of
        // attributeUnsupported.
        const gint count = atspi_text_get_character_count(ATSPI_TEXT(context.accessible), &error);
        if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
            return failed;
        }
        const auto* found = std::ranges::find(secureReaders, attribute, &SecureReader::attribute);
        if (found == std::end(secureReaders)) {
            return AXError::attributeUnsupported;
        }
        return found->read(context.accessible, count, value);
    }
    AtSpiTextField field(context.accessible, context.table);
    // The value is what a caller waits on to show the last keys: always asked.
    if (const AXError failed = field.read(attribute == AXAttribute::value); failed != AXError::success) {
        return failed;
    }
    // The lookup comes after the read, so an element without text fails with read's error even for
    // listed attributes.
    const auto* found = std::ranges::find(fieldReaders, attribute, &FieldReader::attribute);
    if (found == std::end(fieldReaders)) {
        return AXError::attributeUnsupported;
    }
    return found->read(field, value);
}

AXError readLabelValue(const AtSpiReadContext& context, AXValue& value)
{
    // Elements without a Text interface answer with their accessible name instead.
    if (!AtSpiInterfaces::isText(context.accessible)) {
        GError* error = nullptr;
        std::string name = AtSpiStrings::take(atspi_accessible_get_name(context.accessible, &error));
        if (const AXError failed = takeAtSpiError(error); failed != AXError::success) {
            return failed;
        }
        value = AXValue::string(std::move(name));
        return AXError::success;
    }
    AtSpiTextField label(context.accessible, context.table);
    // No `again`, so within a visit the text that visit already read is used.
    if (const AXError failed = label.read(); failed != AXError::success) {
        return failed;
    }
    value = AXValue::string(text::toUtf8(label.text()));
    return AXError::success;
}

AXError readForRange(AtspiAccessible* accessible, AtSpiElementTable& table, std::string_view attribute,
                     const AXValue& parameter, AXValue& value)
{
    // Only boundsForRange and stringForRange are served; any other name, or an element without
    // Text, gives parameterizedAttributeUnsupported before the parameter is looked at.
    const bool bounds = attribute == AXAttribute::boundsForRange;
    if (!bounds && attribute != AXAttribute::stringForRange) {
        return AXError::parameterizedAttributeUnsupported;
    }
    if (!AtSpiInterfaces::isText(accessible)) {
        return AXError::parameterizedAttributeUnsupported;
    }
    const auto range = parameter.asRange();
    if (!range) {
        return AXError::illegalArgument;
    }
    // The error is not collected, so a failed role read leaves the element treated as not a
    // password field.
    const bool secure = AtSpiVisit::roleOf(accessible, nullptr) == ATSPI_ROLE_PASSWORD_TEXT;
    // A password field's string for a range is bullets of its length, with no text read and no
    // check against the field's length, e.g. {2, 3} gives three bullets; its bounds still go
    // through the text below.
    if (secure && !bounds) {
        if (range->location < 0 || range->length < 0) {
            return AXError::illegalArgument;
        }
        value = AXValue::string(AtSpiStrings::bullets(range->length));
        return AXError::success;
    }
    AtSpiTextField field(accessible, table);
    if (const AXError failed = field.read(); failed != AXError::success) {
        return failed;
    }
    const std::u16string& text = field.text();
    // Negatives are rejected first, so the unsigned casts see none; with 5 units, {3, 2} passes
    // and {3, 3} fails.
    if (range->location < 0 || range->length < 0 ||
        static_cast<std::uint64_t>(range->end()) > static_cast<std::uint64_t>(text.size())) {
        return AXError::illegalArgument;
    }
    if (bounds) {
        // An empty range is let through and gives the caret's rectangle, as bounds() describes.
        Rect rect;
        if (const AXError failed = field.bounds(*range, rect); failed != AXError::success) {
            return failed;
        }
        value = AXValue::rect(rect);
    } else {
        value = AXValue::string(text::toUtf8(std::u16string_view(text).substr(
            static_cast<std::size_t>(range->location), static_cast<std::size_t>(range->length))));
    }
    return AXError::success;
}

}  // namespace qm::AtSpiTextReaders
