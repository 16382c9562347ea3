#include "app/HostOptions.h"

#include "host/listing/ListingHost.h"

#include <cstdio>

bool TakeHostOption(const std::vector<std::string>& vecArgs, std::size_t& i, CHostOptions& options,
                    std::string& strError)
{
    const std::string& strArg = vecArgs[i];
    if (strArg == "--listing") {
        if (i + 1 >= vecArgs.size()) {
            strError = "--listing needs a file";
            ++i;
            return true;
        }
        options.m_strListing = vecArgs[i + 1];
        i += 2;
        return true;
    }
    return false;
}

MJHostPtr MakeHost(const CHostOptions& options, std::string& strError)
{
    int nHosts = 0;
    nHosts += options.m_strListing.empty() ? 0 : 1;
    if (nHosts == 0) {
        strError = "no host given (use --listing FILE)";
        return nullptr;
    }
    if (nHosts > 1) {
        strError = "give only one host";
        return nullptr;
    }
    try {
        auto pHost = CListingHost::FromFile(options.m_strListing);
        for (const std::string& strDiagnostic : pHost->Diagnostics())
            std::fprintf(stderr, "warning: %s\n", strDiagnostic.c_str());
        return pHost;
    } catch (const HostError& e) {
        strError = e.what();
        return nullptr;
    }
}

const char* HostOptionsHelp()
{
    return "  --listing FILE      library listing (TAB-separated text, first line names the columns)\n";
}
