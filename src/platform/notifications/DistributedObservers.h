#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/notifications/DistributedNotificationCenter.h"

namespace qm {

// The observers of one process's distributed notification centre, as every
// desktop's centre keeps them. Any thread may add and remove; a delivery
// calls the observers whose name (and object, when one was given) match, in
// the order they were added, with no lock held.
class DistributedObservers {
public:
    using Block = DistributedNotificationCenter::Block;
    using Notification = DistributedNotificationCenter::Notification;
    using ObserverToken = DistributedNotificationCenter::ObserverToken;

    ObserverToken add(std::string name, std::optional<std::string> object, Block block);
    // The block is released outside the lock, in case its captures post or
    // remove observers themselves. An unknown token is passed over.
    void remove(const ObserverToken& token);
    // An observer removed by an earlier block of the same delivery is not called.
    void deliver(const Notification& notification) const;

private:
    struct Observer {
        std::string name;
        std::optional<std::string> object;
        std::shared_ptr<Block> block;
    };

    mutable std::mutex mutex_;
    std::map<std::uint64_t, Observer> observers_;  // by id: the order they were added
};

}  // namespace qm
