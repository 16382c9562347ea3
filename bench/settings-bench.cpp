// Reading a settings file whose binary value runs over many continued
// "hex:" lines, as exported settings hold them. Prints the time of the
// first read for each line count.
//
//   sleevery-settings-bench [LINES ...]   (default 5000 10000 20000)

#include "platform/Registry.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// 25 bytes a line, each line but the last ending in '\'.
std::string ExportedText(int nLines)
{
    std::string strText = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Bench]\r\n"
                          "\"Blob\"=hex:";
    char sz[4];
    for (int nLine = 0; nLine < nLines; ++nLine) {
        strText += nLine > 0 ? "  " : "";
        for (int i = 0; i < 25; ++i) {
            std::snprintf(sz, sizeof sz, "%02x", (nLine + i) & 0xFF);
            strText += sz;
            strText += nLine + 1 < nLines || i + 1 < 25 ? "," : "";
        }
        strText += nLine + 1 < nLines ? "\\\r\n" : "\r\n";
    }
    return strText;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<int> vecLines;
    for (int i = 1; i < argc; ++i)
        vecLines.push_back(std::atoi(argv[i]));
    if (vecLines.empty())
        vecLines = {5000, 10000, 20000};
    char szDir[] = "/tmp/sleevery-settings-bench-XXXXXX";
    if (!mkdtemp(szDir))
        return 1;
    setenv("SLEEVERY_CONFIG_DIR", szDir, 1);
    const std::string strFile = std::string(szDir) + "/registry.reg";
    for (int nLines : vecLines) {
        {
            std::ofstream out(strFile, std::ios::binary);
            out << ExportedText(nLines);
        }
        Registry::Reload();
        const auto tStart = std::chrono::steady_clock::now();
        std::string data;
        const std::int32_t r =
            Registry::QueryBytes(Registry::Root::CurrentUser, "Software\\Bench", "Blob", nullptr, &data);
        const double dMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - tStart).count();
        std::printf("%6d lines: %10.1f ms  (%zu bytes read back%s)\n", nLines, dMs, data.size(),
                    r == Registry::ERROR_SUCCESS ? "" : ", FAILED");
    }
    unlink(strFile.c_str());
    rmdir(szDir);
    return 0;
}
