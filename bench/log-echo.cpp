// Preloaded into the programs the covers bench runs: every line of the
// activity log also goes to stderr with the monotonic clock, so the bench
// times the stages of an open ("Loading treeview") in any build, an older
// one included, without a window to read them from.
//
// The plug-in calls Log through its procedure linkage table, so this
// definition is found first; the line then goes on to the plug-in's own.

#include <dlfcn.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>

void Log(const char* szFormat, ...);

void Log(const char* szFormat, ...)
{
    char szText[1024];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szText, sizeof szText, szFormat, args);
    va_end(args);

    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    char szLine[1100];
    const int n = std::snprintf(szLine, sizeof szLine, "sleevery-log %ld.%06ld\t%s\n", static_cast<long>(ts.tv_sec),
                                ts.tv_nsec / 1000, szText);
    if (n > 0)
        [[maybe_unused]] const ssize_t w = ::write(2, szLine, static_cast<std::size_t>(n) < sizeof szLine ? n : sizeof szLine - 1);

    // The caller's library holds the real one (it is loaded RTLD_LOCAL, out
    // of reach of RTLD_NEXT).
    using Fn = void (*)(const char*, ...);
    void* pCaller = __builtin_return_address(0);
    static const Fn s_pfnReal = [pCaller]() -> Fn {
        Dl_info info{};
        if (!dladdr(pCaller, &info) || !info.dli_fname)
            return nullptr;
        void* hLib = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        if (!hLib)
            return nullptr;
        auto pfn = reinterpret_cast<Fn>(dlsym(hLib, "_Z3LogPKcz"));
        dlclose(hLib);
        return pfn == reinterpret_cast<Fn>(&Log) ? nullptr : pfn;
    }();
    if (s_pfnReal)
        s_pfnReal("%s", szText);
}
