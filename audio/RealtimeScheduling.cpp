#include "audio/RealtimeScheduling.h"

#include <algorithm>
#include <sched.h>
#include <sys/resource.h>

bool RequestRealtimeScheduling(int priority) {
    // An unprivileged thread may go as high as its RLIMIT_RTPRIO allows.
    rlimit limit{};
    if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur > 0)
        priority = std::min<int>(priority, int(limit.rlim_cur));
    sched_param parameters{};
    parameters.sched_priority = priority;
    // Thread id 0 is the calling thread.
    return sched_setscheduler(0, SCHED_RR | SCHED_RESET_ON_FORK, &parameters) == 0;
}
