#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/accessibility/AtSpiAccessibilityTrust.h"
#include "platform/linux/eventstore/VdirEventStoreBackend.h"
#include "platform/runtime/AliveToken.h"

namespace qm {

class AlertPresenter;
class DesktopDocuments;
class GnomeInputSourcesTrust;
class MainLoop;

// The program's permissions as this desktop has them, and the panes its
// settings links open (DesktopDocuments hands them here):
// - Accessibility is the desktop's accessibility support (org.a11y.Status
//   IsEnabled), which makes applications show their text fields on the
//   accessibility bus. Its pane asks to turn it on; refusing leaves it as it
//   is, since others (a screen reader) may need it. Without a bus it says
//   what to install. On GNOME Wayland (`captureSources`) it is also the
//   keyboard: the pane asks once to put the program's input sources in
//   place of the person's layouts, saying what changes and that theirs come
//   back, and turns both on.
// - Reminders and Calendars are the program's access to the calendar folders
//   it keeps (vdir collections): asked once by the event store, and granted
//   or refused again in their panes.
// - Notifications are shown by the desktop's notification service, allowed
//   while one answers: their pane says so.
// Panes open on the main loop, after the call that opened them returned.
// Main thread only.
class LinuxPrivacySettings {
public:
    // Turns the desktop's accessibility support on; false when the bus refused.
    using TurnOnAccessibility = std::function<bool()>;
    // Where the keys come through an input method the person sets up
    // themselves (fcitx5): what is left for them to do, empty once done.
    using KeyboardSteps = std::function<std::string()>;

    // Installs itself on `documents` and takes itself off when destroyed.
    // `turnOnAccessibility` empty: the session has no accessibility bus.
    // `captureSources`: on GNOME Wayland, the input sources capture needs.
    // `keyboardSteps`: the Accessibility pane tells them instead.
    // Every reference must outlive this object.
    LinuxPrivacySettings(MainLoop& mainLoop, AlertPresenter& alerts, DesktopDocuments& documents,
                         VdirEventStoreBackend& eventStores, TurnOnAccessibility turnOnAccessibility,
                         GnomeInputSourcesTrust* captureSources = nullptr, KeyboardSteps keyboardSteps = {});
    ~LinuxPrivacySettings();
    LinuxPrivacySettings(const LinuxPrivacySettings&) = delete;
    LinuxPrivacySettings& operator=(const LinuxPrivacySettings&) = delete;

    // Shows the pane that `url` names, if it is a privacy pane.
    void openPane(std::string_view url);

    // The question before the program first touches the calendars or the reminders.
    static VdirEventStoreBackend::AccessPrompt accessPrompt(AlertPresenter& alerts);
    // The question before the desktop's accessibility support is turned on;
    // asked on the main loop, after the trust check that wanted it returned.
    static AtSpiAccessibilityTrust::Ask accessibilityPrompt(MainLoop& mainLoop, AlertPresenter& alerts);

    // What the question before capture takes the input sources says.
    static std::string inputSourcesQuestion(const std::vector<std::string>& layouts,
                                            const std::vector<std::string>& layoutsWithoutEngine,
                                            const std::vector<std::string>& otherInputMethods,
                                            bool accessibilityToo);

private:
    void openAccessibilityPane();
    void openInputSourcesPane();
    void openEventStorePane(EventStoreEntityType type);

    MainLoop& mainLoop_;
    AlertPresenter& alerts_;
    DesktopDocuments& documents_;
    VdirEventStoreBackend& eventStores_;
    TurnOnAccessibility turnOnAccessibility_;
    GnomeInputSourcesTrust* captureSources_;
    KeyboardSteps keyboardSteps_;
    bool asking_ = false;
    std::mutex queuedMutex_;
    std::set<std::string> queued_;
    AliveToken alive_;
};

}  // namespace qm
