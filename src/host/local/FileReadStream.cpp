/*
 * Serves TagLib's reads from one regular file with pread, keeping the position in the object
 * rather than in the descriptor. readBlock clips a request to the length found at opening, then
 * asks FromWindow for anything up to one window and ReadAt for larger blocks or when the windows
 * cannot serve it. Streams on a thread compete for one lasting buffer, so a stream must be
 * destroyed on the thread that read through it.
 */
#include "host/local/FileReadStream.h"

#include "platform/FileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace {

thread_local std::unique_ptr<char[]> t_pWindows;
thread_local bool t_bWindowsHeld = false;

} // namespace

CFileReadStream::CFileReadStream(const std::string& strPath) : m_strPath(strPath)
{
    // O_NONBLOCK: a FIFO put where a file was must not stop the reader in
    // open; it is then refused as not regular.
    m_fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (m_fd < 0)
        return;
    struct stat st {};
    if (fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > static_cast<off_t>(std::numeric_limits<long>::max())) {
        close(m_fd);
        m_fd = -1;
        return;
    }
    m_nLength = static_cast<long>(st.st_size);
    m_nMtime = FileSystem::ModifiedNs(st);
}

CFileReadStream::~CFileReadStream()
{
    // Only the holder clears the flag; otherwise a later stream could overwrite windows still in
    // use.
    if (m_bThreadWindows)
        t_bWindowsHeld = false;
    if (m_fd >= 0)
        close(m_fd);
}

long CFileReadStream::ReadAt(long nPos, long n, char* pOut) const
{
    // pread may return less than asked, so the loop goes on until n bytes, the end or an error;
    // the last two just give a short count.
    long nDone = 0;
    while (nDone < n) {
        const ssize_t nGot = pread(m_fd, pOut + nDone, static_cast<std::size_t>(n - nDone), nPos + nDone);
        if (nGot < 0 && errno == EINTR)
            continue;
        if (nGot <= 0)
            break;
        nDone += nGot;
    }
    return nDone;
}

bool CFileReadStream::FromWindow(long nPos, long n, char* pOut)
{
    for (int i = 0; i < 2; ++i) {
        const Window& w = m_aWindows[i];
        if (w.nSize > 0 && nPos >= w.nStart && nPos + n <= w.nStart + w.nSize) {
            std::memcpy(pOut, w.p + (nPos - w.nStart), static_cast<std::size_t>(n));
            m_nLastUsed = i;
            return true;
        }
    }
    // Refill the other window. Reads near the end take the file's last
    // bytes, where the tags at the end and the last frames are.
    if (!m_aWindows[0].p) {
        char* p = nullptr;
        if (!t_bWindowsHeld) {
            if (!t_pWindows)
                t_pWindows = std::make_unique<char[]>(2 * WINDOW);
            t_bWindowsHeld = m_bThreadWindows = true;
            p = t_pWindows.get();
        } else {
            m_pOwnWindows = std::make_unique<char[]>(2 * WINDOW);
            p = m_pOwnWindows.get();
        }
        m_aWindows[0].p = p;
        m_aWindows[1].p = p + WINDOW;
    }
    Window& w = m_aWindows[1 - m_nLastUsed];
    // With 100000 bytes, a read of 100 at 90000 passes 83616, so the window starts there and
    // reaches the end. A file smaller than a window is held whole from 0.
    w.nStart = nPos + n > m_nLength - WINDOW ? std::max(0L, m_nLength - WINDOW) : nPos;
    w.nSize = ReadAt(w.nStart, std::min(WINDOW, m_nLength - w.nStart), w.p);
    m_nLastUsed = 1 - m_nLastUsed;
    // Also false when a read straddles the tail window's start: 1000 bytes at 83000 begin before
    // 83616. The window stays filled, and readBlock reads directly.
    if (nPos < w.nStart || nPos + n > w.nStart + w.nSize)
        return false;
    std::memcpy(pOut, w.p + (nPos - w.nStart), static_cast<std::size_t>(n));
    return true;
}

TagLib::ByteVector CFileReadStream::readBlock(unsigned long nLength)
{
    if (m_fd < 0 || nLength == 0 || m_nPos >= m_nLength)
        return {};
    constexpr unsigned long MAX_BLOCK = std::numeric_limits<unsigned int>::max();  // TagLib's ByteVector size
    const long n = static_cast<long>(std::min({nLength, static_cast<unsigned long>(m_nLength - m_nPos), MAX_BLOCK}));
    TagLib::ByteVector data(static_cast<unsigned int>(n));
    long nGot = n;
    if (n > WINDOW || !FromWindow(m_nPos, n, data.data())) {
        // Cut to what arrived, as the file may have shrunk since opening.
        nGot = ReadAt(m_nPos, n, data.data());
        data.resize(static_cast<unsigned int>(nGot));
    }
    m_nPos += nGot;
    return data;
}

void CFileReadStream::seek(long nOffset, Position p)
{
    if (m_fd < 0)
        return;
    // From the end, -128 in a file of 1000 bytes gives 872.
    const long nBase = p == Beginning ? 0 : p == Current ? m_nPos : m_nLength;
    long nTo = 0;
    if (__builtin_add_overflow(nBase, nOffset, &nTo) || nTo < 0)
        return;
    m_nPos = nTo;
}
