/*
 * Derives a suggestion chip's look from its model and state. category maps the suggestion type to
 * a chip kind; for live suggestions it uses words in the title or body, or a hex colour text.
 * palette maps that kind to an icon name and colours, and the accessors choose from the palette by
 * active and hovered state. Each accessor recomputes the category and palette on every call.
 * Colour-swatch chips take their colours from the hex text itself and fall back to a fixed green
 * palette when that text does not parse.
 */
#include "suggestions/SuggestionChip.h"

#include <utility>

#include "base/Text.h"
#include "platform/storage/UserDefaults.h"
#include "suggestions/HexColor.h"
#include "suggestions/SuggestionDefaultsKeys.h"

namespace qm {

namespace {

using Kind = LiveChipCategory::Kind;

constexpr Color rgb(double red, double green, double blue, double alpha = 1)
{
    return {red, green, blue, alpha};
}

Color withAlpha(Color color, double opacity)
{
    // Alpha is multiplied, not set: withAlpha(rgb(1, 0, 0, 0.5), 0.3) gives alpha 0.15.
    color.alpha *= opacity;
    return color;
}

// The toolkit's standard colours.
constexpr Color kRed = rgb(1.0, 0.231, 0.188);
constexpr Color kPurple = rgb(0.686, 0.322, 0.871);
constexpr Color kBlue = rgb(0.0, 0.478, 1.0);
constexpr Color kOrange = rgb(1.0, 0.584, 0.0);
constexpr Color kGreen = rgb(0.204, 0.780, 0.349);
constexpr Color kPink = rgb(1.0, 0.176, 0.333);
constexpr Color kWhite = rgb(1, 1, 1);
constexpr Color kClear = rgb(0, 0, 0, 0);

bool mentions(const std::string& text, std::string_view part)
{
    // The match is case-sensitive; callers lowercase first where case should not matter.
    return text.find(part) != std::string::npos;
}

// "#RRGGBB" or "#RGB": a "#" and 7 or 4 characters in all.
bool looksLikeHex(const std::string& text)
{
    if (!text.starts_with('#')) {
        return false;
    }
    // Only the shape is checked, so "#ZZZ" passes. palette then falls back to green, and
    // swatchColor returns nothing, when HexColor cannot parse the text.
    const std::size_t length = text::graphemeCount(text);
    return length == 7 || length == 4;
}

LiveChipCategory liveCategory(const SuggestionModel& model)
{
    // Keychain checks come first, so a title such as "Password #FFF" makes a keychain chip, not a
    // swatch. Title words match case-sensitively, while the body is lowercased first.
    if (mentions(model.title, "Keychain") || mentions(model.title, "Password")) {
        return {Kind::keychain, {}};
    }
    if (model.body && mentions(text::lowercased(*model.body), "keychain")) {
        return {Kind::keychain, {}};
    }
    if (looksLikeHex(model.title)) {
        return {Kind::colorSwatch, model.title};
    }
    // The action text is tried only after the title, so a title "Brand" with action "#3B82F6"
    // gives a swatch coloured by the action.
    if (looksLikeHex(model.action)) {
        return {Kind::colorSwatch, model.action};
    }
    // These words are checked only after the hex tests, so a hex title never becomes a
    // general-tool chip.
    if (mentions(model.title, "Color") || mentions(model.title, "Date") || mentions(model.title, "Time")) {
        return {Kind::generalTool, {}};
    }
    return {Kind::memory, {}};
}

}  // namespace

struct SuggestionChip::Palette {
    std::string_view icon;
    Color header;
    Gradient gradient;
    Color border;
    Color shadow;
};

SuggestionChip::SuggestionChip(bool showShortcutHints, int index, SuggestionModel model,
                               std::string shortcutText, bool isActive, bool isHovered)
    : showShortcutHints_(showShortcutHints), index_(index), model_(std::move(model)),
      shortcutText_(std::move(shortcutText)), isActive_(isActive), isHovered_(isHovered)
{
}

bool SuggestionChip::showShortcutHints(const UserDefaults& defaults, bool fallback)
{
    const auto value = defaults.objectForKey(SuggestionDefaultsKeys::showShortcutHints);
    const bool* stored = value ? value->get<bool>() : nullptr;
    return stored ? *stored : fallback;
}

LiveChipCategory SuggestionChip::category() const
{
    switch (model_.type) {
    case SuggestionType::mistake:
        return {Kind::mistake, {}};
    case SuggestionType::snippet:
        return {Kind::snippet, {}};
    case SuggestionType::live:
        return liveCategory(model_);
    case SuggestionType::tool:
        return {Kind::devOpsTool, {}};
    case SuggestionType::mcp:
        return {Kind::mcp, {}};
    case SuggestionType::knowledge:
        return {Kind::knowledge, {}};
    case SuggestionType::ai:
        return {Kind::ai, {}};
    case SuggestionType::proactive:
        return {Kind::proactive, {}};
    }
    // Used for any type value the switch does not list.
    return {Kind::memory, {}};
}

SuggestionChip::Palette SuggestionChip::palette() const
{
    const LiveChipCategory chip = category();
    switch (chip.kind) {
    case Kind::mistake:
        return {"exclamationmark.shield.fill",
                rgb(0.95, 0.4, 0.4),
                {rgb(0.95, 0.35, 0.35), rgb(0.85, 0.2, 0.2)},
                rgb(0.95, 0.35, 0.35, 0.25),
                withAlpha(kRed, 0.3)};
    case Kind::memory:
        return {"sparkles",
                rgb(0.7, 0.5, 0.95),
                {rgb(0.55, 0.35, 0.85), rgb(0.4, 0.2, 0.7)},
                rgb(0.55, 0.35, 0.85, 0.25),
                withAlpha(kPurple, 0.3)};
    case Kind::keychain:
        return {"key.fill",
                rgb(0.35, 0.65, 0.95),
                {rgb(0.25, 0.55, 0.85), rgb(0.15, 0.4, 0.7)},
                rgb(0.25, 0.55, 0.85, 0.25),
                withAlpha(kBlue, 0.3)};
    case Kind::generalTool:
        return {"wrench.and.screwdriver.fill",
                rgb(0.95, 0.6, 0.2),
                {rgb(0.95, 0.6, 0.2), rgb(0.8, 0.45, 0.1)},
                rgb(0.95, 0.6, 0.2, 0.25),
                withAlpha(kOrange, 0.3)};
    case Kind::snippet:
        return {"doc.on.doc.fill",
                rgb(0.85, 0.45, 0.95),
                {rgb(0.75, 0.35, 0.85), rgb(0.55, 0.2, 0.7)},
                rgb(0.75, 0.35, 0.85, 0.25),
                withAlpha(kPurple, 0.3)};
    case Kind::devOpsTool:
        return {"terminal.fill",
                rgb(0.2, 0.8, 0.7),
                {rgb(0.1, 0.6, 0.3), rgb(0.05, 0.45, 0.2)},
                rgb(0.1, 0.6, 0.3, 0.25),
                withAlpha(kGreen, 0.3)};
    case Kind::knowledge:
        return {"brain.head.profile",
                rgb(0.15, 0.7, 0.9),
                {rgb(0.15, 0.65, 0.85), rgb(0.1, 0.5, 0.7)},
                rgb(0.15, 0.65, 0.85, 0.25),
                withAlpha(kBlue, 0.3)};
    case Kind::mcp:
        return {"app.connected.to.app.below.fill",
                rgb(0.9, 0.4, 0.8),
                {rgb(0.85, 0.35, 0.75), rgb(0.7, 0.2, 0.6)},
                rgb(0.85, 0.35, 0.75, 0.25),
                withAlpha(kPink, 0.3)};
    case Kind::ai:
        return {"sparkles",
                rgb(0.8, 0.4, 1.0),
                {rgb(0.7, 0.3, 0.95), rgb(0.5, 0.15, 0.8)},
                rgb(0.7, 0.3, 0.95, 0.35),
                withAlpha(kPurple, 0.4)};
    case Kind::proactive:
        return {"sun.max.fill",
                rgb(0.95, 0.75, 0.2),
                {rgb(0.95, 0.75, 0.15), rgb(0.8, 0.55, 0.05)},
                rgb(0.95, 0.75, 0.15, 0.25),
                withAlpha(kOrange, 0.4)};
    case Kind::colorSwatch:
        // The gradient runs from the colour at 85% of its alpha to the colour itself.
        if (const auto color = HexColor::parse(chip.hexText)) {
            return {"paintpalette.fill",
                    *color,
                    {withAlpha(*color, 0.85), *color},
                    withAlpha(*color, 0.35),
                    withAlpha(*color, 0.4)};
        }
        return {"paintpalette.fill",
                rgb(0.2, 0.85, 0.6),
                {rgb(0.15, 0.75, 0.5), rgb(0.1, 0.6, 0.4)},
                rgb(0.15, 0.75, 0.5, 0.25),
                withAlpha(kGreen, 0.3)};
    }
    // An empty palette is returned for any kind the switch does not list.
    return {};
}

std::string_view SuggestionChip::iconName() const
{
    return palette().icon;
}

Color SuggestionChip::headerColor() const
{
    // An active chip gets a white header and a visible shadow, and borderColor gives it no border.
    return isActive_ ? kWhite : palette().header;
}

SuggestionChip::Gradient SuggestionChip::activeGradient() const
{
    return palette().gradient;
}

Color SuggestionChip::inactiveBorderColor() const
{
    return palette().border;
}

Color SuggestionChip::shadowColor() const
{
    return isActive_ ? palette().shadow : kClear;
}

std::optional<std::string> SuggestionChip::badgeText() const
{
    if (!showShortcutHints_) {
        return std::nullopt;
    }
    // The index is zero-based and the badge one-based: shortcut text "Ctrl+" with index 0 gives
    // "Ctrl+1".
    return shortcutText_ + std::to_string(index_ + 1);
}

std::optional<Color> SuggestionChip::swatchColor() const
{
    const LiveChipCategory chip = category();
    if (chip.kind != Kind::colorSwatch) {
        return std::nullopt;
    }
    return HexColor::parse(chip.hexText);
}

Color SuggestionChip::inactiveFill() const
{
    // The fill is white at 8% when hovered and 2% otherwise.
    return withAlpha(kWhite, isHovered_ ? 0.08 : 0.02);
}

Color SuggestionChip::borderColor() const
{
    return isActive_ ? kClear : inactiveBorderColor();
}

Color SuggestionChip::bodyColor() const
{
    return withAlpha(kWhite, isActive_ ? 0.8 : 0.55);
}

double SuggestionChip::scale() const
{
    // Active wins over hover, so a chip that is both active and hovered scales to 1.03.
    if (isActive_) {
        return 1.03;
    }
    return isHovered_ ? 1.015 : 1.0;
}

}  // namespace qm
