/*
 * Answers each alert without a window by logging its text and reporting the last button as chosen.
 */
#include "app/HeadlessAlertPresenter.h"

#include <fmt/format.h>

#include "base/Log.h"

namespace qm {

Alert::ModalResponse HeadlessAlertPresenter::runModal(const Alert& alert)
{
    const std::size_t buttons = alert.buttons.empty() ? 1 : alert.buttons.size();
    const std::string answer = alert.buttons.empty() ? "OK" : alert.buttons.back();
    Log::print(fmt::format("⚠️ Quillmarker: headless run: alert \"{}\": {} (answered \"{}\")",
                           alert.messageText, alert.informativeText, answer));
    // The index of the last button: three buttons give buttonReturn(2), and an alert with no
    // buttons counts as one "OK", giving buttonReturn(0).
    return Alert::buttonReturn(buttons - 1);
}

}  // namespace qm
