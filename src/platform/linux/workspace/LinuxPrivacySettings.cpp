#include "platform/linux/workspace/LinuxPrivacySettings.h"

#include <string>

#include "base/Log.h"
#include "platform/linux/workspace/DesktopDocuments.h"
#include "platform/runtime/MainLoop.h"
#include "platform/workspace/Alert.h"
#include "platform/workspace/SystemSettingsLink.h"

namespace qm {

namespace {

using Status = EventStoreAuthorizationStatus;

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
                                           TurnOnAccessibility turnOnAccessibility)
    : mainLoop_(mainLoop), alerts_(alerts), documents_(documents), eventStores_(eventStores),
      turnOnAccessibility_(std::move(turnOnAccessibility))
{
    documents_.setSettingsPanes([this, watch = alive_.watch()](std::string_view url) {
        // The pane opens after the call that asked for it, as another window would.
        mainLoop_.post([this, watch, url = std::string(url)] {
            if (watch) {
                openPane(url);
            }
        });
    });
}

LinuxPrivacySettings::~LinuxPrivacySettings()
{
    documents_.setSettingsPanes(nullptr);
}

VdirEventStoreBackend::AccessPrompt LinuxPrivacySettings::accessPrompt(AlertPresenter& alerts)
{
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
        answer(alert.runModal(alerts) == Alert::alertFirstButtonReturn);
    };
}

AtSpiAccessibilityTrust::Ask LinuxPrivacySettings::accessibilityPrompt(MainLoop& mainLoop,
                                                                       AlertPresenter& alerts)
{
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
    const auto link = SystemSettingsLink::parse(url);
    if (!link) {
        return;
    }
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

void LinuxPrivacySettings::openAccessibilityPane()
{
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
    const bool allow =
        ask(alerts_, reminders ? "Reminders" : "Calendars",
            std::string(reminders ? "Allow Quillmarker to access your reminders?"
                                  : "Allow Quillmarker to access your calendars?") +
                " They are kept as calendar files in " + eventStores_.collectionsFolder(type).string() + ".",
            "Allow");
    eventStores_.setAuthorizationStatus(type, allow ? Status::fullAccess : Status::denied);
}

}  // namespace qm
