#pragma once
// A folder of the test's own under /tmp, removed with everything in it at
// the end. strPath is empty when it could not be made.

#include <stdlib.h>

#include <filesystem>
#include <string>

struct TempDir {
    explicit TempDir(const std::string& strPrefix = "sleevery-test")
    {
        std::string strTemplate = "/tmp/" + strPrefix + "-XXXXXX";
        if (::mkdtemp(strTemplate.data()))
            strPath = strTemplate;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!strPath.empty())
            std::filesystem::remove_all(strPath, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string strPath;
};
