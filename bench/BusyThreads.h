#pragma once

// Threads that keep CPUs busy beside what a benchmark measures, for as long
// as the object lives.

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace qm::bench {

class BusyThreads {
public:
    explicit BusyThreads(int threads)
    {
        for (int i = 0; i < threads; ++i) {
            threads_.emplace_back([this] {
                volatile std::uint64_t spin = 0;
                while (busy_.load(std::memory_order_relaxed)) {
                    spin = spin + 1;
                }
            });
        }
    }
    ~BusyThreads()
    {
        busy_ = false;
        for (auto& thread : threads_) {
            thread.join();
        }
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    std::atomic<bool> busy_{true};
    std::vector<std::thread> threads_;
};

}  // namespace qm::bench
