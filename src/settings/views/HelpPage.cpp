/*
 * Builds the Help page once at construction: a grid listing every kCheatSheet row and a card
 * naming the suggestion and AI key combinations. The combinations are built from ShortcutKeys'
 * modifier sets through ShortcutModifierNames::text, so the page follows those definitions.
 * Nothing here reacts to later changes.
 */
#include "settings/views/HelpPage.h"

#include <QGridLayout>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "capture/ShortcutModifierNames.h"
#include "platform/keyboard/ShortcutKeys.h"
#include "settings/CheatSheetRow.h"
#include "settings/views/SettingsSectionCard.h"
#include "settings/views/SettingsStyle.h"
#include "shell/views/ViewFonts.h"

namespace qm {

HelpPage::HelpPage(QWidget* parent) : QWidget(parent)
{
    using namespace SettingsStyle;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* card = new SettingsSectionCard("Quick-Capture Reference", "info.circle");
    card->content()->setSpacing(12);
    card->content()->addWidget(
        plainLabel("Type these quill-marker prefixes in any editor followed by your text, "
                   "then press Space or Enter inside the Overlay to capture.",
                   ViewFonts::system(11), textMuted(), true));
    // One grid for all rows: wrapped descriptions take the height they need.
    auto* list = new QGridLayout;
    list->setHorizontalSpacing(10);
    list->setVerticalSpacing(2);
    // Only the text column stretches, so descriptions take all the width left after the fixed
    // trigger column.
    list->setColumnStretch(1, 1);
    // Each command uses two grid rows, so ten commands fill rows 0 to 19.
    int line = 0;
    for (const auto& row : kCheatSheet) {
        auto* trigger = plainLabel(row.trigger, ViewFonts::mono(11, ViewFonts::Weight::bold));
        trigger->setFixedWidth(100);
        // The trigger spans both of its command's rows and sits at the top, beside the app name.
        list->addWidget(trigger, line, 0, 2, 1, Qt::AlignTop);
        list->addWidget(plainLabel(row.app, ViewFonts::system(11, ViewFonts::Weight::bold)), line, 1);
        auto* description = plainLabel(row.description, ViewFonts::system(10), textMuted(), true);
        // With vertical spacing at 2, this bottom margin is what separates one command from the
        // next.
        description->setContentsMargins(0, 0, 0, 8);
        list->addWidget(description, line + 1, 1);
        line += 2;
    }
    card->content()->addLayout(list);
    layout->addWidget(card);

    // The keys named from the ones the keyboard listens for.
    using ShortcutModifierNames::text;
    auto* keys = new SettingsSectionCard("Suggestion and AI Keys", "keyboard");
    keys->content()->setSpacing(4);
    // Built from the default pick modifiers. The text therefore also mentions the keys recorded
    // under Shortcuts, since a recording may replace these.
    const std::string pick = text(ShortcutKeys::defaultPickModifiers, "1\u20136");
    const std::pair<std::string, std::string> rows[] = {
        {text(ShortcutKeys::summon.modifiers, "Space"),
         "Shows suggestions beside the caret; " + pick +
             " (or the keys recorded under Shortcuts), Return or "
             "a click inserts one."},
        {text(ShortcutKeys::aiPrompt.modifiers, "Space"),
         "Opens the AI prompt: type an instruction, Left and Right choose the action, Return asks and "
         "Return again inserts the answer, Esc cancels."},
        {text(ShortcutKeys::mute.modifiers, "0"),
         "Turns suggestions off and on in the application in front."},
    };
    for (const auto& [combination, meaning] : rows) {
        keys->content()->addWidget(plainLabel(combination, ViewFonts::mono(11, ViewFonts::Weight::bold)));
        auto* description = plainLabel(meaning, ViewFonts::system(10), textMuted(), true);
        // A 6 px gap below each description separates the key entries, because the card's spacing
        // is only 4.
        description->setContentsMargins(0, 0, 0, 6);
        keys->content()->addWidget(description);
    }
    layout->addWidget(keys);
}

}  // namespace qm
