/*
 * Builds the notice the failure alert reads. `guided` resolves a settings guide from the command
 * word and a detail, and `failedSend` adds the full sentence on top of it. `failedSend` also drops
 * a guide that points to the recovery log when the line never reached it. `userInfo` flattens the
 * fields into the dictionary that `post` sends with "PresentCaptureFailure". An absent optional
 * field adds no key.
 */
#include "capture/CaptureFailureNotice.h"

#include "capture/CaptureNotifications.h"
#include "platform/notifications/NotificationCenter.h"

namespace qm {

CaptureFailureNotice CaptureFailureNotice::guided(std::string command, std::string detail, bool saved,
                                                  std::optional<std::string> guideDetail)
{
    CaptureFailureNotice notice;
    // The guide is resolved before `command` and `detail` are moved out below; reversing the order
    // would resolve it from emptied strings.
    notice.guide = CaptureFailureGuide::resolve(command, guideDetail ? *guideDetail : detail);
    notice.command = std::move(command);
    notice.detail = std::move(detail);
    notice.saved = saved;
    return notice;
}

CaptureFailureNotice CaptureFailureNotice::failedSend(std::string command, std::string detail, bool saved,
                                                      bool textWasBlank)
{
    CaptureFailureNotice notice = guided(std::move(command), std::move(detail), saved);
    // For example, detail "Disk full" with `saved` true gives "Capture failed: Disk full\nSaved to
    // local recovery log.".
    notice.message = "Capture failed: " + notice.detail + (saved ? "\nSaved to local recovery log." : "");
    // The recovery-log guide goes only when nothing was saved and the text had content; a blank
    // line keeps it.
    if (!saved && !textWasBlank && notice.guide == CaptureFailureGuide::recoveryLog()) {
        notice.guide.reset();
    }
    return notice;
}

UserInfo CaptureFailureNotice::userInfo() const
{
    UserInfo userInfo{{"command", command}, {"detail", detail}, {"saved", saved}};
    if (message) {
        userInfo.set("message", *message);
    }
    if (guide) {
        userInfo.set("section", guide->section);
        if (guide->field) {
            userInfo.set("field", *guide->field);
        }
        userInfo.set("actionTitle", guide->actionTitle);
    }
    if (informational) {
        userInfo.set("informational", true);
    }
    if (title) {
        userInfo.set("title", *title);
    }
    return userInfo;
}

void CaptureFailureNotice::post(NotificationCenter& center) const
{
    center.post(CaptureNotifications::presentCaptureFailure, nullptr, userInfo());
}

}  // namespace qm
