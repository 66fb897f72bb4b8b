/*
 * Maps an AtspiRole value to the role and subrole names that the AXRole constants give, and sorts
 * roles into text, window and secure classes. Every role that isText or isWindow accepts is mapped
 * by of() to a text field, text area or window. of() also names buttons, labels, menus and a few
 * others, and everything else falls back to a group.
 */
#include "platform/linux/accessibility/AtSpiRoles.h"

#include <atspi/atspi.h>

#include "platform/accessibility/AXRole.h"

namespace qm {
namespace {

// The subrole defaults to empty, which every role without a subrole keeps.
AtSpiRoles make(std::string_view role, std::string_view subrole = {})
{
    return AtSpiRoles{std::string(role), std::string(subrole)};
}

}  // namespace

bool AtSpiRoles::isText(int atspiRole)
{
    // Spin buttons and terminals count as text here, as they do in of().
    switch (static_cast<AtspiRole>(atspiRole)) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_SPIN_BUTTON:
        return true;
    default:
        return false;
    }
}

bool AtSpiRoles::isWindow(int atspiRole)
{
    switch (static_cast<AtspiRole>(atspiRole)) {
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
        return true;
    default:
        return false;
    }
}

bool AtSpiRoles::isSecure(int atspiRole)
{
    return atspiRole == ATSPI_ROLE_PASSWORD_TEXT;
}

AtSpiRoles AtSpiRoles::of(int atspiRole, bool multiLine)
{
    switch (static_cast<AtspiRole>(atspiRole)) {
    case ATSPI_ROLE_PASSWORD_TEXT:
        // A password text is a single-line text field whatever multiLine says.
        return make(AXRole::textField, AXRole::secureTextField);
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON:
        // Only these three roles follow multiLine. Document text and terminals are always text
        // areas.
        return make(multiLine ? AXRole::textArea : AXRole::textField);
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_TERMINAL:
        return make(AXRole::textArea);
    case ATSPI_ROLE_FRAME:
        // Only a frame gets the standard window subrole; the other window roles have none.
        return make(AXRole::window, AXRole::standardWindow);
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
    case ATSPI_ROLE_ALERT:
    case ATSPI_ROLE_FILE_CHOOSER:
        return make(AXRole::window);
    case ATSPI_ROLE_APPLICATION:
        return make(AXRole::application);
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
        return make(AXRole::button);
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_CAPTION:
        return make(AXRole::staticText);
    case ATSPI_ROLE_DOCUMENT_WEB:
        return make(AXRole::webArea);
    case ATSPI_ROLE_COMBO_BOX:
        return make(AXRole::comboBox);
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_MENU_BAR:
    case ATSPI_ROLE_POPUP_MENU:
        return make(AXRole::menu);
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
    case ATSPI_ROLE_TEAROFF_MENU_ITEM:
        return make(AXRole::menuItem);
    case ATSPI_ROLE_TOOL_BAR:
        return make(AXRole::toolbar);
    default:
        // Any unlisted value, ATSPI_ROLE_INVALID included, becomes a group.
        return make(AXRole::group);
    }
}

}  // namespace qm
