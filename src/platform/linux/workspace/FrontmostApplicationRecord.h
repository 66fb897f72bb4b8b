#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/workspace/RunningApplication.h"

namespace qm {

class MainLoop;
class NotificationCenter;

// The application a workspace last saw in front, kept where the key path
// reads it (its process identifier from memory, without a lock), and
// announced as didActivateApplicationNotification on the workspace's centre,
// on the main loop, each time another application comes in front. None in
// front is no announcement: the next application that comes in front is one.
class FrontmostApplicationRecord {
public:
    // `center` must outlive the record; what is announced after the record is
    // gone is dropped.
    FrontmostApplicationRecord(MainLoop& mainLoop, NotificationCenter& center);
    ~FrontmostApplicationRecord();
    FrontmostApplicationRecord(const FrontmostApplicationRecord&) = delete;
    FrontmostApplicationRecord& operator=(const FrontmostApplicationRecord&) = delete;

    // Any thread: `application` is in front now (nothing: none is known).
    // With `announce`, another application in front is announced.
    void set(std::optional<RunningApplication> application, bool announce = true);

    std::optional<RunningApplication> application() const;
    std::optional<std::int32_t> processIdentifier() const;

private:
    MainLoop& mainLoop_;
    NotificationCenter& center_;
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    mutable std::mutex mutex_;
    std::optional<RunningApplication> application_;
    std::atomic<std::int32_t> processIdentifier_{0};
};

}  // namespace qm
