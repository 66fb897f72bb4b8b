/*
 * Caches a Snapshot of all screens (primary first) and of the main screen behind a mutex. Qt
 * signals for screens added or removed, a primary change, and each screen's geometry or available
 * geometry refresh it on the GUI thread. screens() and mainScreen() refresh first when called on
 * the GUI thread; other threads read the last snapshot. context_ receives every connection, so
 * they end once it is destroyed.
 */
#include "platform/qt/display/QtScreens.h"

#include <QGuiApplication>
#include <QObject>
#include <QScreen>
#include <QThread>
#include <QWindow>

#include "platform/qt/display/QtScreenGeometry.h"

namespace qm {

namespace {

Screen screenOf(const QScreen& screen)
{
    // Both the full and the available geometry go through the same flip to screen coordinates.
    return {QtScreenGeometry::toScreen(QRectF(screen.geometry())),
            QtScreenGeometry::toScreen(QRectF(screen.availableGeometry()))};
}

}  // namespace

QtScreens::QtScreens() : context_(std::make_unique<QObject>())
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application) {
        QObject::connect(application, &QGuiApplication::screenAdded, context_.get(), [this](QScreen* added) {
            // A new screen needs its own geometry connections; screens present at construction are
            // watched once below.
            watch(added);
            refresh();
        });
        QObject::connect(application, &QGuiApplication::screenRemoved, context_.get(),
                         [this](QScreen*) { refresh(); });
        QObject::connect(application, &QGuiApplication::primaryScreenChanged, context_.get(),
                         [this](QScreen*) { refresh(); });
        for (QScreen* screen : QGuiApplication::screens()) {
            watch(screen);
        }
    }
    // Runs even without a GUI application, leaving an empty snapshot.
    refresh();
}

QtScreens::~QtScreens() = default;

void QtScreens::watch(QObject* object)
{
    // The cast gives nullptr for null or non-screen objects, which are ignored.
    auto* screen = qobject_cast<QScreen*>(object);
    if (!screen) {
        return;
    }
    QObject::connect(screen, &QScreen::geometryChanged, context_.get(), [this](const QRect&) { refresh(); });
    QObject::connect(screen, &QScreen::availableGeometryChanged, context_.get(),
                     [this](const QRect&) { refresh(); });
}

bool QtScreens::onGuiThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

QtScreens::Snapshot QtScreens::take()
{
    Snapshot snapshot;
    // Without a QGuiApplication or a primary screen, the snapshot has no screens and no main
    // screen.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        return snapshot;
    }
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary) {
        return snapshot;
    }
    // The primary always comes first; the others follow in Qt's order, with the primary skipped.
    snapshot.screens.push_back(screenOf(*primary));
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary) {
            snapshot.screens.push_back(screenOf(*screen));
        }
    }
    const QWindow* focused = QGuiApplication::focusWindow();
    // Main is the screen holding the focus window, otherwise the primary.
    const QScreen* main = focused && focused->screen() ? focused->screen() : primary;
    snapshot.main = screenOf(*main);
    return snapshot;
}

void QtScreens::refresh() const
{
    // The Qt queries run outside the lock; only the swap into last_ is guarded.
    Snapshot snapshot = take();
    std::lock_guard lock(mutex_);
    last_ = std::move(snapshot);
}

std::vector<Screen> QtScreens::screens() const
{
    if (onGuiThread()) {
        // refresh() takes the mutex itself, so it runs before this method locks.
        refresh();
    }
    std::lock_guard lock(mutex_);
    return last_.screens;
}

std::optional<Screen> QtScreens::mainScreen() const
{
    if (onGuiThread()) {
        refresh();
    }
    std::lock_guard lock(mutex_);
    return last_.main;
}

}  // namespace qm
