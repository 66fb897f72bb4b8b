/*
 * Reads a notification's user info into a request whose fields have defaults, then builds the
 * shell's warning alert from those fields alone.
 */
#include "shell/CaptureFailureRequest.h"

namespace qm {

CaptureFailureRequest CaptureFailureRequest::from(const UserInfo& userInfo)
{
    CaptureFailureRequest request;
    // Each get<T> yields an empty optional for a missing or wrongly typed key, so value_or
    // supplies the default. The title and field stay optional so that an absent value remains
    // distinguishable.
    request.command = userInfo.get<std::string>("command").value_or(defaultCommand);
    request.detail = userInfo.get<std::string>("detail").value_or(defaultDetail);
    request.saved = userInfo.get<bool>("saved").value_or(false);
    request.informational = userInfo.get<bool>("informational").value_or(false);
    request.title = userInfo.get<std::string>("title");
    request.section = userInfo.get<std::string>("section").value_or(defaultSection);
    request.field = userInfo.get<std::string>("field");
    request.actionTitle = userInfo.get<std::string>("actionTitle").value_or(defaultActionTitle);
    return request;
}

Alert CaptureFailureRequest::alert() const
{
    Alert alert;
    alert.alertStyle = Alert::Style::warning;
    // A given title wins even for a notice. Otherwise, for example, command "remind" on a failure
    // gives "//remind didn't save".
    alert.messageText = title           ? *title
                        : informational ? "Quillmarker paused"
                                        : "//" + command + " didn't save";
    alert.informativeText = detail;
    if (saved) {
        alert.informativeText += "\n\nThe text is in the local recovery log.";
    }
    if (informational) {
        alert.addButton("OK");
    } else {
        // The action title is added first, so it is the first button and "Not now" is the second.
        alert.addButton(actionTitle);
        alert.addButton("Not now");
    }
    return alert;
}

}  // namespace qm
