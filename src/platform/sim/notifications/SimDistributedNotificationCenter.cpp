/*
 * Simulates notifications shared between processes. Centers built from a peer share one Session,
 * which lists each center's Process and records every post. A post copies the living processes
 * under the session lock, then queues delivery on each process's own main loop, where its
 * observers receive it. Processes are held weakly, so a destroyed center is skipped even when a
 * delivery is already queued for it.
 */
#include "platform/sim/notifications/SimDistributedNotificationCenter.h"

#include <mutex>

#include "platform/notifications/DistributedObservers.h"

namespace qm {

struct SimDistributedNotificationCenter::Session {
    mutable std::mutex mutex;
    std::vector<std::weak_ptr<Process>> processes;
    std::vector<Notification> posts;
};

struct SimDistributedNotificationCenter::Process {
    explicit Process(MainLoop& loop) : loop(loop) {}

    MainLoop& loop;
    DistributedObservers observers;
};

SimDistributedNotificationCenter::SimDistributedNotificationCenter(MainLoop& loop)
    : session_(std::make_shared<Session>()), process_(std::make_shared<Process>(loop))
{
    // The first center starts a new session with itself as its only process.
    session_->processes.push_back(process_);
}

SimDistributedNotificationCenter::SimDistributedNotificationCenter(
    MainLoop& loop, const SimDistributedNotificationCenter& peer)
    : session_(peer.session_), process_(std::make_shared<Process>(loop))
{
    // Joining a peer shares its session, so a post from any center reaches all of them, the poster
    // included.
    std::lock_guard lock(session_->mutex);
    session_->processes.push_back(process_);
}

SimDistributedNotificationCenter::~SimDistributedNotificationCenter()
{
    std::lock_guard lock(session_->mutex);
    // Drops this center's entry together with any already expired ones.
    std::erase_if(session_->processes, [&](const std::weak_ptr<Process>& process) {
        const auto alive = process.lock();
        return !alive || alive == process_;
    });
}

DistributedNotificationCenter::ObserverToken
SimDistributedNotificationCenter::addObserver(std::string name, std::optional<std::string> object,
                                              Block block)
{
    return process_->observers.add(std::move(name), std::move(object), std::move(block));
}

void SimDistributedNotificationCenter::removeObserver(const ObserverToken& token)
{
    process_->observers.remove(token);
}

void SimDistributedNotificationCenter::postNotification(std::string name, std::optional<std::string> object,
                                                        UserInfo userInfo)
{
    Notification notification{std::move(name), std::move(object), std::move(userInfo)};
    std::vector<std::shared_ptr<Process>> receivers;
    {
        std::lock_guard lock(session_->mutex);
        // Every post is recorded, even when no process is listening.
        session_->posts.push_back(notification);
        for (const auto& weak : session_->processes) {
            if (auto process = weak.lock()) {
                receivers.push_back(std::move(process));
            }
        }
    }
    for (const auto& process : receivers) {
        std::weak_ptr<Process> weak = process;
        // Each queued delivery holds only a weak pointer and its own copy of the notification.
        process->loop.post([weak, notification] { deliver(weak, notification); });
    }
}

void SimDistributedNotificationCenter::deliver(const std::weak_ptr<Process>& weak,
                                               const Notification& notification)
{
    if (const auto process = weak.lock()) {
        process->observers.deliver(notification);
    }
}

std::vector<DistributedNotificationCenter::Notification>
SimDistributedNotificationCenter::sessionPosts() const
{
    std::lock_guard lock(session_->mutex);
    // A copy of the posts from every center of the session, oldest first.
    return session_->posts;
}

}  // namespace qm
