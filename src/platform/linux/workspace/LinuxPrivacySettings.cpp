/*
 * Answers the desktop's settings links with dialogs. Each link that DesktopDocuments hands over is
 * queued onto the main loop once per URL. openPane then picks a path by the link's anchor, or else
 * by its pane name: the accessibility, calendar or reminder questions, or the note about
 * notifications. The accessibility path depends on what the session has: the GNOME input sources
 * capture, fcitx5 steps, no accessibility bus, or a bus whose support can be turned on. Calendar
 * and reminder answers are written back to the event store backend as its authorization status.
 * The two static prompts build callbacks for other components and use the same modal alerts.
 */
#include "platform/linux/workspace/LinuxPrivacySettings.h"

#include <string>

#include "base/Log.h"
#include "platform/linux/ibus/GnomeInputSources.h"
#include "platform/linux/ibus/GnomeInputSourcesError.h"
#include "platform/linux/ibus/GnomeInputSourcesTrust.h"
#include "platform/linux/workspace/DesktopDocuments.h"
#include "platform/runtime/MainLoop.h"
#include "platform/workspace/Alert.h"
#include "platform/workspace/SystemSettingsLink.h"

namespace qm {

namespace {

using Status = EventStoreAuthorizationStatus;

// Shows a modal alert with the allow button first and Don't Allow second. It returns true only
// when the first button ended the modal run, so any other way of ending it counts as a refusal.
bool ask(AlertPresenter& alerts, std::string title, std::string question, const char* allow)
{
    Alert alert;
    alert.alertStyle = Alert::Style::informational;
    alert.messageText = std::move(title);
    alert.informativeText = std::move(question);
    alert.addButton(allow);
    alert.addButton("Don’t Allow");
    return alert.runModal(alerts) == Alert::alertFirstButtonReturn;
}

// The same informational alert with a single OK button; its result is dropped because there is
// nothing to choose.
void tell(AlertPresenter& alerts, std::string title, std::string text)
{
    Alert alert;
    alert.alertStyle = Alert::Style::informational;
    alert.messageText = std::move(title);
    alert.informativeText = std::move(text);
    alert.addButton("OK");
    alert.runModal(alerts);
}

}  // namespace

LinuxPrivacySettings::LinuxPrivacySettings(MainLoop& mainLoop, AlertPresenter& alerts,
                                           DesktopDocuments& documents, VdirEventStoreBackend& eventStores,
                                           TurnOnAccessibility turnOnAccessibility,
                                           GnomeInputSourcesTrust* captureSources,
                                           KeyboardSteps keyboardSteps)
    : mainLoop_(mainLoop), alerts_(alerts), documents_(documents), eventStores_(eventStores),
      turnOnAccessibility_(std::move(turnOnAccessibility)), captureSources_(captureSources),
      keyboardSteps_(std::move(keyboardSteps))
{
    // The handler captures a watch from alive_, so a task that runs after this object is gone does
    // nothing. The destructor also takes the handler off documents_.
    documents_.setSettingsPanes([this, watch = alive_.watch()](std::string_view url) {
        // The pane opens after the call that asked for it, as another window
        // would; asked for again before it opened (a permission check that
        // prompts, then the link), it opens once.
        {
            std::lock_guard lock(queuedMutex_);
            // insert's second member is false when the same URL is already waiting, so the request
            // returns without posting. For example, two requests for the reminders link before the
            // loop runs give one pane. The set is locked because both this handler and the posted
            // task touch it.
            if (!queued_.insert(std::string(url)).second) {
                return;
            }
        }
        // The URL is copied into the task because the string_view need not outlive this call.
        mainLoop_.post([this, watch, url = std::string(url)] {
            if (watch) {
                {
                    std::lock_guard lock(queuedMutex_);
                    // The URL is erased before the pane opens, so a request made while this pane's
                    // alert runs its own loop is queued again instead of being dropped.
                    queued_.erase(url);
                }
                openPane(url);
            }
        });
    });
}

LinuxPrivacySettings::~LinuxPrivacySettings()
{
    // Clearing the handler keeps DesktopDocuments from calling into a destroyed object; tasks
    // already posted are stopped by the alive_ watch instead.
    documents_.setSettingsPanes(nullptr);
}

VdirEventStoreBackend::AccessPrompt LinuxPrivacySettings::accessPrompt(AlertPresenter& alerts)
{
    // The event store's prompt asks synchronously with a modal alert and calls answer with true
    // only for Allow Full Access. The presenter is captured by reference and must outlive the
    // returned function.
    return [&alerts](EventStoreEntityType type, std::function<void(bool)> answer) {
        Alert alert;
        alert.messageText = type == EventStoreEntityType::event
                                ? "“Quillmarker” would like to access your calendar."
                                : "“Quillmarker” would like to access your reminders.";
        alert.informativeText = type == EventStoreEntityType::event
                                    ? "Events you capture with //calendar are added to your default calendar."
                                    : "Lines you capture with //reminders are added to your default list.";
        alert.addButton("Allow Full Access");
        alert.addButton("Don’t Allow");
        Log::log(type == EventStoreEntityType::event
                     ? "🔐 LinuxPrivacySettings: asking for access to the calendar"
                     : "🔐 LinuxPrivacySettings: asking for access to the reminders");
        answer(alert.runModal(alerts) == Alert::alertFirstButtonReturn);
    };
}

AtSpiAccessibilityTrust::Ask LinuxPrivacySettings::accessibilityPrompt(MainLoop& mainLoop,
                                                                       AlertPresenter& alerts)
{
    // Unlike accessPrompt, the question is posted to the main loop, so answer is called after the
    // caller has returned. Both references are captured and must outlive any posted task.
    return [&mainLoop, &alerts](std::function<void(bool)> answer) {
        mainLoop.post([&alerts, answer = std::move(answer)] {
            answer(ask(alerts, "“Quillmarker” would like to read and edit text fields in other applications.",
                       "This turns on the desktop’s accessibility support, which applications use "
                       "to show their text fields to Quillmarker.",
                       "Turn On"));
        });
    };
}

void LinuxPrivacySettings::openPane(std::string_view url)
{
    // A link that does not parse opens nothing. The anchor is checked first, and only a link
    // without a known anchor is checked for a pane name containing Notifications. Any other link
    // opens nothing.
    const auto link = SystemSettingsLink::parse(url);
    if (!link) {
        return;
    }
    // A link without an anchor compares as an empty string and so matches none of the anchors.
    const std::string anchor = link->anchor.value_or("");
    if (anchor == "Privacy_Accessibility") {
        openAccessibilityPane();
    } else if (anchor == "Privacy_Reminders") {
        openEventStorePane(EventStoreEntityType::reminder);
    } else if (anchor == "Privacy_Calendars") {
        openEventStorePane(EventStoreEntityType::event);
    } else if (link->paneIdentifier.find("Notifications") != std::string::npos) {
        tell(alerts_, "Notifications",
             "Quillmarker's notifications are shown by the desktop's notification service. When none "
             "answers, start it; Quillmarker notices by itself.");
    }
}

std::string LinuxPrivacySettings::inputSourcesQuestion(const std::vector<std::string>& layouts,
                                                       const std::vector<std::string>& layoutsWithoutEngine,
                                                       const std::vector<std::string>& otherInputMethods,
                                                       bool accessibilityToo)
{
    // Joins the names with ", ": {"us", "de"} gives "us, de", and an empty list gives an empty
    // string.
    const auto list = [](const std::vector<std::string>& names) {
        std::string text;
        for (const auto& name : names) {
            text += (text.empty() ? "" : ", ") + name;
        }
        return text;
    };
    // The first paragraph is always present. Each of the others is added only for a non-empty
    // list, or when accessibilityToo is set, and is separated by a blank line.
    std::string text =
        "To see // triggers in any application, Quillmarker becomes your input source: each of your keyboard "
        "layouts (" +
        list(layouts) +
        ") is replaced by Quillmarker's input source with the same layout, in the same order, so your keys "
        "type as before. Your own input sources come back when you quit Quillmarker.";
    if (!layoutsWithoutEngine.empty()) {
        text += "\n\nQuillmarker has no input source for " + list(layoutsWithoutEngine) +
                ": it stays as it is, and nothing typed with it is captured.";
    }
    if (!otherInputMethods.empty()) {
        text += "\n\n" + list(otherInputMethods) +
                " stays in your list, but an input method cannot run beside Quillmarker: nothing is "
                "captured while it is the input source.";
    }
    if (accessibilityToo) {
        text += "\n\nThis also turns on the desktop's accessibility support, which tells Quillmarker which "
                "application is in front.";
    }
    return text;
}

void LinuxPrivacySettings::openInputSourcesPane()
{
    // The trust prompt and the pane may both ask for it: one question at a
    // time (an alert's own loop may open the other), none once it is given.
    if (asking_ || captureSources_->isProcessTrusted()) {
        return;
    }
    // asking_ is set only while the alert is up, and it is cleared before grant so that no later
    // return path can leave it set.
    asking_ = true;
    // The change is read before asking so that the question names the current layouts.
    const GnomeInputSources::Change change = captureSources_->sources().change();
    const bool agreed =
        ask(alerts_, "Accessibility",
            inputSourcesQuestion(change.layoutsWithEngine, change.layoutsWithoutEngine,
                                 change.otherInputMethods, static_cast<bool>(turnOnAccessibility_)),
            "Turn On");
    asking_ = false;
    if (!agreed) {
        return;
    }
    try {
        captureSources_->grant();
    } catch (const GnomeInputSourcesError& error) {
        const std::string why = error.what();
        Log::print("❌ LinuxPrivacySettings: the input sources were not changed: " + why);
        tell(alerts_, "Accessibility", "Quillmarker could not change your input sources: " + why + ".");
        return;
    }
    // This is reached only after grant succeeded. A refusal from the bus is logged but not shown
    // here.
    if (turnOnAccessibility_ && !turnOnAccessibility_()) {
        Log::print("❌ LinuxPrivacySettings: the accessibility bus did not turn accessibility on");
    }
}

void LinuxPrivacySettings::openAccessibilityPane()
{
    // Exactly one path is taken, in this order: the input sources capture, the fcitx5 steps, no
    // accessibility bus, then asking to turn the bus's support on.
    if (captureSources_ != nullptr) {
        openInputSourcesPane();
        return;
    }
    if (keyboardSteps_) {
        // An empty string from keyboardSteps_ means nothing is left to do, which has its own
        // message.
        const std::string steps = keyboardSteps_();
        tell(alerts_, "Accessibility",
             steps.empty() ? "Quillmarker hears your typing through fcitx5: there is nothing more to do."
                           : steps);
        return;
    }
    if (!turnOnAccessibility_) {
        tell(alerts_, "Accessibility",
             "This session has no accessibility bus, so Quillmarker cannot read other applications' text "
             "fields: it takes triggers out with Backspace and opens its overlay at the pointer. Install "
             "at-spi2-core and log in again to let applications show their fields.");
        return;
    }
    if (!ask(alerts_, "Accessibility",
             "Turn on the desktop's accessibility support so that Quillmarker can read and edit text fields "
             "in other applications? Applications started before may need a restart to show their fields.",
             "Turn On")) {
        return;
    }
    // This runs only after a yes. A false return is both logged and shown, unlike the input
    // sources path, which only logs it.
    if (!turnOnAccessibility_()) {
        Log::print("❌ LinuxPrivacySettings: the accessibility bus did not turn accessibility on");
        tell(alerts_, "Accessibility",
             "The desktop's accessibility support could not be turned on: the accessibility bus refused. "
             "Turn it on in the desktop's accessibility settings.");
    }
}

void LinuxPrivacySettings::openEventStorePane(EventStoreEntityType type)
{
    const bool reminders = type == EventStoreEntityType::reminder;
    // The question is asked every time the pane opens and names the backend's folder for that
    // type.
    const bool allow =
        ask(alerts_, reminders ? "Reminders" : "Calendars",
            std::string(reminders ? "Allow Quillmarker to access your reminders?"
                                  : "Allow Quillmarker to access your calendars?") +
                " They are kept as calendar files in " + eventStores_.collectionsFolder(type).string() + ".",
            "Allow");
    // Ending the alert in any way other than Allow stores denied, so a dismissed dialog revokes
    // access that was granted before.
    eventStores_.setAuthorizationStatus(type, allow ? Status::fullAccess : Status::denied);
}

}  // namespace qm
