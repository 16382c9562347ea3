#pragma once
// A read-only TagLib stream over one file: positional reads through two
// small windows (the file's start and its end, where tags are), no stdio.
// TagLib's own FileStream opens the file for writing where it may, asks the
// kernel for the position and the size on every length() and takes stdio's
// process-wide lock when it closes; tag readers side by side wait on that.

#include <taglib/tbytevector.h>
#include <taglib/tiostream.h>

#include <cstdint>
#include <memory>
#include <string>

class CFileReadStream : public TagLib::IOStream {
public:
    // strPath must outlive the stream, which lives on one thread. Not open (isOpen false) when the path
    // cannot be opened or is not a regular file.
    explicit CFileReadStream(const std::string& strPath);
    ~CFileReadStream() override;
    CFileReadStream(const CFileReadStream&) = delete;
    CFileReadStream& operator=(const CFileReadStream&) = delete;

    TagLib::FileName name() const override { return m_strPath.c_str(); }
    TagLib::ByteVector readBlock(unsigned long nLength) override;
    // Read-only: writing does nothing, as for TagLib's read-only stream.
    void writeBlock(const TagLib::ByteVector&) override {}
    void insert(const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock(unsigned long, unsigned long) override {}
    void truncate(long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return m_fd >= 0; }
    // A position before the start is refused (the position stays), one past
    // the end is kept and reads nothing.
    void seek(long nOffset, Position p = Beginning) override;
    long tell() const override { return m_nPos; }
    // The size and the time of the last change (ns) when it was opened.
    long length() override { return m_nLength; }
    std::int64_t Mtime() const { return m_nMtime; }

private:
    static constexpr long WINDOW = 16 * 1024;
    struct Window {
        long nStart = 0;
        long nSize = 0;  // bytes held; 0 = empty
        char* p = nullptr;
    };
    // Copies [nPos, nPos + n) into pOut from a window, filling one if need
    // be; false when the bytes are not there (a short read).
    bool FromWindow(long nPos, long n, char* pOut);
    // Reads into pOut at nPos until n bytes or the end; the count read.
    long ReadAt(long nPos, long n, char* pOut) const;

    const std::string& m_strPath;
    int m_fd = -1;
    long m_nPos = 0;
    long m_nLength = 0;
    std::int64_t m_nMtime = 0;
    Window m_aWindows[2];
    int m_nLastUsed = 0;
    // The windows' bytes: the thread's own when no other stream on it holds
    // them (no allocation per file), else the stream's.
    bool m_bThreadWindows = false;
    std::unique_ptr<char[]> m_pOwnWindows;
};
