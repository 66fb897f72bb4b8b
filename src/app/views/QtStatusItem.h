#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QIcon>
#include <QPointer>
#include <QString>

#include "app/StatusItem.h"
#include "targets/CountdownTitleSink.h"

class QMenuBar;
class QSystemTrayIcon;

namespace qm {

class StatusMenuController;
class StatusMenuWidget;

// The status item on this desktop: an icon in the system tray with the status
// menu, or, where the desktop has no tray (the offscreen platform, a bare
// window manager), the same menu under "Quillmarker" in the menu bar of one
// of the program's windows. Destroying it takes the icon or the menu away at once. GUI thread.
//
// A tray shows no text beside its icon, so there the countdown of the next
// timer or alarm is drawn into the icon: the minutes left (rounded up, "25"),
// hours past 99 minutes ("2h"), and the seconds in the last minute on an orange
// bubble; the tooltip says it in full. The plain icon returns when it ends.
class QtStatusItem final : public StatusItem {
public:
    static constexpr const char* kToolTip = "Quillmarker";
    static constexpr const char* kUpdateToolTip = "Quillmarker — update available";

    enum class Placement {
        automatic,   // the tray where the desktop has one, else the menu bar
        systemTray,  // the tray, even where none shows it
        menuBar,
    };

    // The menu bar that holds the menu where there is no tray.
    using MenuBarHolder = std::function<QMenuBar&()>;

    // `controller` and the menu bar must outlive the item.
    QtStatusItem(StatusMenuController& controller, MenuBarHolder menuBar,
                 Placement placement = Placement::automatic);
    ~QtStatusItem() override;
    QtStatusItem(const QtStatusItem&) = delete;
    QtStatusItem& operator=(const QtStatusItem&) = delete;

    void rebuildMenu() override;
    void showUpdateAvailable() override;

    // Where the countdown of the next timer or alarm draws: the tray icon's
    // tooltip, and beside "Quillmarker" where the menu is in the menu bar. It
    // lives as long as the item.
    std::shared_ptr<CountdownTitleSink> countdownSink() const { return countdownSink_; }

    bool isInSystemTray() const { return tray_ != nullptr; }
    QString toolTip() const { return toolTip_; }
    // The tray icon as it is now drawn; null in the menu bar.
    QIcon trayIcon() const;
    StatusMenuWidget& menu();

private:
    class CountdownTitle;

    void setToolTip(const QString& text);
    void showCountdown(const std::string& title, const std::string& toolTip);

    QPointer<StatusMenuWidget> menu_;
    QSystemTrayIcon* tray_ = nullptr;
    // The bar that holds the menu, when the menu is there.
    QPointer<QMenuBar> menuBar_;
    QString toolTip_;
    bool updateAvailable_ = false;
    // What the tray icon now shows of a countdown (empty: the plain icon).
    QString iconBadge_;
    bool iconLastMinute_ = false;
    std::shared_ptr<CountdownTitleSink> countdownSink_;
};

}  // namespace qm
