#include "views/PaneHost.h"

namespace {
// Set during static initialisation of the library, so nothing here needs
// a constructor to run first.
constinit IPaneHost* g_pHost = nullptr;
} // namespace

IPaneHost& PaneHost()
{
    static IPaneHost s_defaultHost;
    return g_pHost ? *g_pHost : s_defaultHost;
}

void SetPaneHost(IPaneHost* pHost)
{
    g_pHost = pHost;
}
