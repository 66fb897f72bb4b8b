#pragma once

// The kernel's page cache, for the benchmarks' "first search of a day": asked
// to empty it, why it cannot be, and whether it did.

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace qm::bench {

// Empties the kernel's page cache, as a night of other work does; false
// where this process may not (not root, or the kernel refuses the write).
inline bool dropPageCache()
{
    ::sync();
    std::ofstream control("/proc/sys/vm/drop_caches");
    control << "3\n";
    control.flush();
    return static_cast<bool>(control);
}

// Why the page cache cannot be dropped here; empty when it can be asked to.
inline std::string pageCacheRefusal()
{
    if (::geteuid() != 0) {
        return "not root";
    }
    if (::access("/proc/sys/vm/drop_caches", W_OK) != 0) {
        return fmt::format("/proc/sys/vm/drop_caches is not writable ({})", std::strerror(errno));
    }
    return {};
}

// The share of `file`'s pages the page cache holds (0 to 1); -1 when it
// cannot be told. A drop the kernel took without emptying the cache (as in
// some sandboxes) leaves the index cached, and its "cold" search warm.
inline double cachedShare(const std::filesystem::path& file)
{
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        return -1;
    }
    struct stat info {};
    double share = -1;
    if (::fstat(descriptor, &info) == 0 && info.st_size > 0) {
        const auto size = static_cast<std::size_t>(info.st_size);
        void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, descriptor, 0);
        if (mapped != MAP_FAILED) {
            const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
            std::vector<unsigned char> resident((size + page - 1) / page);
            if (::mincore(mapped, size, resident.data()) == 0) {
                const auto cached = std::count_if(resident.begin(), resident.end(),
                                                  [](unsigned char flags) { return (flags & 1) != 0; });
                share = static_cast<double>(cached) / static_cast<double>(resident.size());
            }
            ::munmap(mapped, size);
        }
    }
    ::close(descriptor);
    return share;
}

}  // namespace qm::bench
