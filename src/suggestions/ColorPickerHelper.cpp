/*
 * Bridges the colour panel to one callback at a time. showColorPanel seeds the swatches and
 * starting colour and installs an action guarded by the helper's alive token, and
 * colorPanelChanged turns each picked colour into hex text for that callback. getTopColorSwatches
 * reads remembered colour-field rows from the database, opens them through FieldMemoryEngine and
 * keeps only the texts shaped like hex colours.
 */
#include "suggestions/ColorPickerHelper.h"

#include <algorithm>
#include <utility>

#include "base/Text.h"
#include "platform/workspace/ColorPanel.h"
#include "store/DatabaseManager.h"
#include "suggestions/FieldContext.h"
#include "suggestions/FieldMemoryEngine.h"
#include "suggestions/HexColor.h"

namespace qm {

ColorPickerHelper::ColorPickerHelper(ColorPanel& panel, DatabaseManager& database,
                                     FieldMemoryEngine& fieldMemory)
    : panel_(panel), database_(database), fieldMemory_(fieldMemory)
{
}

void ColorPickerHelper::showColorPanel(const std::optional<std::string>& initialHex,
                                       std::function<void(const std::string&)> onColorSelected,
                                       const std::vector<std::string>& swatches)
{
    // The action reads this member each time it fires, so replacing it here redirects reports from
    // a panel already on screen.
    colorChangeCallback_ = std::move(onColorSelected);
    std::vector<Color> colors;
    for (const auto& swatch : swatches) {
        if (const auto color = HexColor::parse(swatch)) {
            colors.push_back(*color);
        }
    }
    panel_.setSwatches(colors);
    if (initialHex) {
        if (const auto color = HexColor::parse(*initialHex)) {
            panel_.setColor(*color);
        }
    }
    // The watch lets the panel, which can outlive this helper, fire without calling into a
    // destroyed helper.
    panel_.setAction([this, watch = alive_.watch()](ColorPanel& sender) {
        if (watch.isAlive()) {
            colorPanelChanged(sender);
        }
    });
    panel_.makeKeyAndOrderFront();
    panel_.setContinuous(true);
}

void ColorPickerHelper::colorPanelChanged(ColorPanel& sender)
{
    const auto color = sender.deviceRGBColor();
    // A colour with no device-RGB form is dropped without a report.
    if (!color) {
        return;
    }
    const auto hex = HexColor::format(*color);
    if (hex && colorChangeCallback_) {
        colorChangeCallback_(*hex);
    }
}

std::vector<std::string> ColorPickerHelper::getTopColorSwatches(const std::optional<std::string>& appBundleId,
                                                                const std::optional<std::string>& domain)
{
    std::vector<std::string> swatches;
    // An absent bundle id is queried as the empty string.
    const auto rows = database_.fetchFieldMemory(std::string(rawValue(FieldContext::color)),
                                                 appBundleId.value_or(""), domain);
    for (const auto& row : rows) {
        const auto encrypted = row.find("value_encrypted");
        if (encrypted == row.end() || encrypted->second.empty()) {
            continue;
        }
        const auto value = fieldMemory_.decrypt(encrypted->second);
        if (!value) {
            continue;
        }
        std::string swatch = text::trimmed(*value);
        const std::size_t length = text::graphemeCount(swatch);
        // Requires a leading "#" and 7 or 4 graphemes in all: "#3B82F6" and "#FFF" pass, "#12345"
        // does not. Digits are not checked here, and showColorPanel later leaves out texts
        // HexColor cannot parse. Duplicates are matched by exact text, so "#fff" and "#FFF" are
        // both kept.
        if (text::truncateGraphemes(swatch, 1) == "#" && (length == 7 || length == 4) &&
            std::find(swatches.begin(), swatches.end(), swatch) == swatches.end()) {
            swatches.push_back(std::move(swatch));
        }
    }
    // Defaults are used only when no remembered colour qualifies. The resize runs afterwards, so
    // the result never exceeds maxSwatches.
    if (swatches.empty()) {
        swatches.assign(defaultSwatches.begin(), defaultSwatches.end());
    }
    if (swatches.size() > maxSwatches) {
        swatches.resize(maxSwatches);
    }
    return swatches;
}

}  // namespace qm
