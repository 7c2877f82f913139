#include "platform/ThreadPriority.h"

#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr int kUtilityNice = 10;

} // namespace

namespace ThreadPriority {

void setCurrentThreadUtility()
{
#if defined(__linux__)
    // On Linux the nice value belongs to each thread, named by its thread id.
    const id_t thread = id_t(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (errno == 0 && current >= kUtilityNice)
        return;
    setpriority(PRIO_PROCESS, thread, kUtilityNice);
#endif
}

} // namespace ThreadPriority
