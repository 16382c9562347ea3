/*
 * Gives the fuzz targets their failure report, scratch folder and file writing, and silences
 * message boxes. The folder is made on the first call of FuzzDir and shared by later calls, so a
 * target can overwrite one file there for each input. A failure aborts the process, which skips
 * exit handlers and leaves the folder behind.
 */
#include "FuzzSupport.h"

#include "platform/MessageBox.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

void FuzzFail(const char* szExpression, const char* szFile, int nLine)
{
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", szFile, nLine, szExpression);
    std::abort();
}

const std::string& FuzzDir()
{
    // Never destroyed: the exit handler that removes the folder runs after
    // the destructors of function statics made before it was registered.
    static const std::string* s_pDir = [] {
        const char* szTmp = std::getenv("TMPDIR");
        auto* pDir = new std::string(std::string(szTmp && *szTmp ? szTmp : "/tmp") + "/sleevery-fuzz.XXXXXX");
        // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer.
        if (!::mkdtemp(pDir->data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        return pDir;
    }();
    static const bool s_bRemoveAtExit = [] {
        return std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*s_pDir, ec);
        }) == 0;
    }();
    (void)s_bRemoveAtExit;
    return *s_pDir;
}

void FuzzQuietMessages()
{
    MessageBox::SetHandler([](const MessageBox::Request&) { return MessageBox::IDNO; });
}

void FuzzWriteFile(const std::string& strPath, const std::uint8_t* pData, std::size_t nSize)
{
    std::ofstream file(strPath, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(pData), static_cast<std::streamsize>(nSize));
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", strPath.c_str());
        std::abort();
    }
}
