// The cores a process may use follow its affinity mask, as taskset sets it.

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <sched.h>

TEST(Process, UsableCoresFollowTheAffinityMask)
{
    cpu_set_t saved;
    CPU_ZERO(&saved);
    ASSERT_EQ(sched_getaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(Process::UsableCores(), CPU_COUNT(&saved));

    // One core of those allowed: the answer is 1, not the machine's count.
    int nFirst = 0;
    while (!CPU_ISSET(nFirst, &saved))
        ++nFirst;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(nFirst, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
    const int nNarrowed = Process::UsableCores();
    ASSERT_EQ(sched_setaffinity(0, sizeof(saved), &saved), 0);
    EXPECT_EQ(nNarrowed, 1);
}
