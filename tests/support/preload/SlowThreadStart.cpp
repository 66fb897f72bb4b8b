// Preloaded into a program a test runs: the thread that names itself
// $QM_SLOW_THREAD_NAME waits $QM_SLOW_THREAD_MS milliseconds as it does, as
// on a machine under load. Every other call goes through unchanged.

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <dlfcn.h>
#include <pthread.h>

extern "C" int pthread_setname_np(pthread_t thread, const char* name)
{
    using SetName = int (*)(pthread_t, const char*);
    static const auto next = reinterpret_cast<SetName>(::dlsym(RTLD_NEXT, "pthread_setname_np"));
    const char* slowName = std::getenv("QM_SLOW_THREAD_NAME");
    const char* delay = std::getenv("QM_SLOW_THREAD_MS");
    if (slowName && delay && std::strcmp(slowName, name) == 0 && pthread_equal(thread, pthread_self())) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay)));
    }
    return next ? next(thread, name) : 0;
}
