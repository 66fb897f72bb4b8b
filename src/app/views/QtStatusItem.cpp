#include "app/views/QtStatusItem.h"

#include <algorithm>
#include <optional>
#include <string>

#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "app/StatusMenuController.h"
#include "app/views/StatusMenuWidget.h"
#include "base/Log.h"

namespace qm {

namespace {

// What the icon shows of a countdown: nothing, minutes (or hours), or the
// seconds of the last minute.
struct CountdownBadge {
    QString text;
    bool lastMinute = false;
};

// The badge for a countdown title ("4:59", "1:02:03"); none when it ended or
// does not read as a time.
std::optional<CountdownBadge> countdownBadge(const std::string& title)
{
    long total = 0;
    int fields = 0;
    std::size_t start = 0;
    while (start <= title.size() && !title.empty()) {
        const std::size_t colon = std::min(title.find(':', start), title.size());
        const std::string field = title.substr(start, colon - start);
        if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos || field.size() > 6) {
            return std::nullopt;
        }
        total = total * 60 + std::stol(field);
        ++fields;
        start = colon + 1;
    }
    if (fields < 2 || fields > 3) {
        return std::nullopt;
    }
    if (total < 60) {
        return CountdownBadge{QString::number(total), true};
    }
    const long minutes = (total + 59) / 60;
    if (minutes <= 99) {
        return CountdownBadge{QString::number(minutes), false};
    }
    const long hours = (total + 3599) / 3600;
    return CountdownBadge{hours <= 99 ? QString::number(hours) + "h" : QStringLiteral("99+"), false};
}

// The menu-bar icon: a speech bubble, drawn in one colour as a template image
// is, at the tray's usual sizes; with a badge, the countdown is written into
// the bubble in place of its dots.
QIcon bubbleIcon(const std::optional<CountdownBadge>& badge = std::nullopt)
{
    QIcon icon;
    for (const int size : {16, 22, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal unit = size / 16.0;
        QPainterPath bubble;
        const QRectF body(0.5 * unit, 1 * unit, 15 * unit, 10.5 * unit);
        bubble.addRoundedRect(badge ? body : QRectF(1.5 * unit, 2 * unit, 13 * unit, 9 * unit), 3 * unit,
                              3 * unit);
        QPainterPath tail;
        tail.moveTo(4 * unit, 10.5 * unit);
        tail.lineTo(4 * unit, 14 * unit);
        tail.lineTo(8 * unit, 10.5 * unit);
        tail.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(badge && badge->lastMinute ? QColor(232, 89, 12) : QColor(40, 40, 40));
        painter.drawPath(bubble.united(tail));
        painter.setBrush(Qt::white);
        if (badge) {
            QFont font;
            font.setBold(true);
            font.setPixelSize(static_cast<int>((badge->text.size() > 2 ? 7.0 : 9.0) * unit));
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(body, Qt::AlignCenter, badge->text);
        } else {
            for (const qreal x : {5.0, 8.0, 11.0}) {
                painter.drawEllipse(QPointF(x * unit, 6.5 * unit), unit, unit);
            }
        }
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

class QtStatusItem::CountdownTitle final : public CountdownTitleSink {
public:
    explicit CountdownTitle(QtStatusItem& item) : item_(item) {}
    void showCountdown(const std::string& title, const std::string& toolTip) override
    {
        item_.showCountdown(title, toolTip);
    }

private:
    QtStatusItem& item_;
};

QtStatusItem::QtStatusItem(StatusMenuController& controller, MenuBarHolder menuBar, Placement placement)
    : menu_(new StatusMenuWidget([&controller] { return controller.currentMenu(); },
                                 [&controller](const StatusMenuItem& item) { controller.perform(item); }))
{
    menu_->setTitle(QString::fromUtf8(kToolTip));
    const bool inTray = placement == Placement::systemTray ||
                        (placement == Placement::automatic && QSystemTrayIcon::isSystemTrayAvailable());
    if (inTray) {
        // A tray host may read the menu before it asks for it to open.
        menu_->rebuild();
        tray_ = new QSystemTrayIcon(bubbleIcon());
        tray_->setContextMenu(menu_);
        // A click on the icon opens the menu, as a status item does.
        QObject::connect(tray_, &QSystemTrayIcon::activated, menu_, [menu = menu_](auto reason) {
            if (reason == QSystemTrayIcon::Trigger && menu) {
                menu->popup(QCursor::pos());
            }
        });
        tray_->show();
        Log::print("📌 StatusItem: the menu is on the icon in the system tray");
    } else {
        // In a menu bar it is built as it opens: built now, its figures for
        // today would load the time zone data (some 2 MB) into a program at rest.
        menuBar_ = &menuBar();
        menuBar_->addMenu(menu_);
        Log::print("📌 StatusItem: no system tray here; the menu is under \"Quillmarker\" in the menu bar of "
                   "the window \"" +
                   menuBar_->window()->windowTitle().toStdString() + "\"");
    }
    setToolTip(QString::fromUtf8(kToolTip));
    countdownSink_ = std::make_shared<CountdownTitle>(*this);
}

QtStatusItem::~QtStatusItem()
{
    delete tray_;
    if (menu_) {
        // Off the bar now; the widget itself goes once its own signals are done.
        if (menuBar_) {
            menuBar_->removeAction(menu_->menuAction());
        }
        menu_->deleteLater();
    }
}

QIcon QtStatusItem::trayIcon() const
{
    return tray_ ? tray_->icon() : QIcon();
}

StatusMenuWidget& QtStatusItem::menu()
{
    return *menu_;
}

void QtStatusItem::rebuildMenu()
{
    if (menu_) {
        menu_->rebuild();
    }
}

void QtStatusItem::showUpdateAvailable()
{
    updateAvailable_ = true;
    rebuildMenu();
    setToolTip(QString::fromUtf8(kUpdateToolTip));
}

void QtStatusItem::showCountdown(const std::string& title, const std::string& toolTip)
{
    if (menu_ && menuBar_) {
        // The tray has no text beside its icon; the menu bar does.
        menu_->setTitle(title.empty() ? QString::fromUtf8(kToolTip)
                                      : QString::fromUtf8(kToolTip) + "  " + QString::fromStdString(title));
    }
    if (tray_) {
        const auto badge = countdownBadge(title);
        // Redrawn only when what it shows changes: once a minute, every second in the last.
        if (badge ? badge->text != iconBadge_ || badge->lastMinute != iconLastMinute_
                  : !iconBadge_.isEmpty()) {
            iconBadge_ = badge ? badge->text : QString();
            iconLastMinute_ = badge && badge->lastMinute;
            tray_->setIcon(bubbleIcon(badge));
        }
    }
    if (title.empty()) {
        setToolTip(QString::fromUtf8(updateAvailable_ ? kUpdateToolTip : kToolTip));
    } else {
        setToolTip(QString::fromStdString(toolTip));
    }
}

void QtStatusItem::setToolTip(const QString& text)
{
    toolTip_ = text;
    if (tray_) {
        tray_->setToolTip(text);
    }
    if (menu_) {
        menu_->menuAction()->setToolTip(text);
    }
}

}  // namespace qm
