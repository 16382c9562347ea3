#pragma once
// A file's bytes read whole, and written whole (replacing what was there).

#include <fstream>
#include <iterator>
#include <string>

inline std::string ReadFileBytes(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFileBytes(const std::string& strPath, const std::string& strData)
{
    std::ofstream(strPath, std::ios::binary | std::ios::trunc)
        .write(strData.data(), static_cast<std::streamsize>(strData.size()));
}
