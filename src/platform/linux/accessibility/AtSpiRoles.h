#pragma once

#include <string>

namespace qm {

// An element's role and subrole as Accessibility names them, from what the
// accessibility bus reports: its role (AtspiRole's value) and whether it is a
// multi-line text. A password text is a text field whose subrole is the
// secure text field's.
struct AtSpiRoles {
    std::string role;
    std::string subrole;

    static AtSpiRoles of(int atspiRole, bool multiLine);
    static bool isText(int atspiRole);
    static bool isWindow(int atspiRole);
    static bool isSecure(int atspiRole);
};

}  // namespace qm
