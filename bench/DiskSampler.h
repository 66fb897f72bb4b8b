#pragma once

// The peak disk use of a folder while something writes to it.

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ResourceUse.h"

namespace qm::bench {

// The largest disk use of `folder` while it lives, sampled every 5 ms.
class DiskSampler {
public:
    explicit DiskSampler(std::filesystem::path folder)
        : folder_(std::move(folder)), thread_([this] {
              while (!stop_) {
                  peak_ = std::max(peak_.load(), diskBytes(folder_));
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              timespec own{};
              clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
              cpu_ = static_cast<double>(own.tv_sec) + static_cast<double>(own.tv_nsec) * 1e-9;
          })
    {
    }
    double stop()
    {
        stop_ = true;
        thread_.join();
        return std::max(peak_.load(), diskBytes(folder_));
    }
    // The sampler's own CPU time, once stopped.
    double cpu() const { return cpu_; }

private:
    std::filesystem::path folder_;
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
    double cpu_ = 0;
    std::thread thread_;
};

}  // namespace qm::bench
