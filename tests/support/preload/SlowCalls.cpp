// Preloaded into a program a test runs, to hold up one of its steps as on a
// machine under load or with a slow disk:
// - the thread that names itself $QM_SLOW_THREAD_NAME waits
//   $QM_SLOW_THREAD_MS milliseconds as it does, and for as long as the file
//   $QM_SLOW_THREAD_GATE exists;
// - fdatasync on a file whose path ends in $QM_SLOW_SYNC_FILE_END waits
//   $QM_SLOW_SYNC_MS milliseconds before it syncs, and for as long as the
//   file $QM_SLOW_SYNC_GATE exists (a gate the test opens by removing it);
//   with $QM_SLOW_SYNC_FAIL set it then fails with EIO, as a failing disk's
//   does, instead of syncing.
// Every other call goes through unchanged.

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace {

void waitMilliseconds(const char* variable)
{
    if (const char* delay = std::getenv(variable)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    }
}

void waitWhileFileExists(const char* variable)
{
    if (const char* gate = std::getenv(variable)) {
        while (::access(gate, F_OK) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

bool pathEndsWith(int fd, const char* end)
{
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t length = ::readlink(link.c_str(), path, sizeof(path));
    return length > 0 && std::string_view(path, static_cast<std::size_t>(length)).ends_with(end);
}

}  // namespace

extern "C" int pthread_setname_np(pthread_t thread, const char* name)
{
    using SetName = int (*)(pthread_t, const char*);
    static const auto next = reinterpret_cast<SetName>(::dlsym(RTLD_NEXT, "pthread_setname_np"));
    const char* slowName = std::getenv("QM_SLOW_THREAD_NAME");
    if (slowName && std::strcmp(slowName, name) == 0 && pthread_equal(thread, pthread_self())) {
        waitMilliseconds("QM_SLOW_THREAD_MS");
        waitWhileFileExists("QM_SLOW_THREAD_GATE");
    }
    return next ? next(thread, name) : 0;
}

extern "C" int fdatasync(int fd)
{
    using Sync = int (*)(int);
    static const auto next = reinterpret_cast<Sync>(::dlsym(RTLD_NEXT, "fdatasync"));
    const char* end = std::getenv("QM_SLOW_SYNC_FILE_END");
    if (end && pathEndsWith(fd, end)) {
        waitMilliseconds("QM_SLOW_SYNC_MS");
        waitWhileFileExists("QM_SLOW_SYNC_GATE");
        if (std::getenv("QM_SLOW_SYNC_FAIL")) {
            errno = EIO;
            return -1;
        }
    }
    return next ? next(fd) : 0;
}
