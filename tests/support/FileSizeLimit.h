#pragma once
// Runs a function as on a full disk: writes past a file size fail with EFBIG.

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

// Runs f with files limited to nBytes, as a full disk would: writes past
// the limit fail with EFBIG.
template <class F>
auto WithFileSizeLimit(rlim_t nBytes, F f)
{
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = nBytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto result = f();
    setrlimit(RLIMIT_FSIZE, &old);
    return result;
}
