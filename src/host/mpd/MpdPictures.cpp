/*
 * Fetches pictures from MPD by sending many commands ahead on several connections and matching the
 * answers to them in order. Fetch puts the requests in one shared queue and runs the same loop on
 * several threads, the caller's included. Each loop opens a link, keeps a window of commands in
 * flight and appends the chunks to the request's answer; a picture that is not complete yields a
 * further command at the next offset. When a link fails by exception, its unanswered commands
 * return to the queue and the loop connects again, until too many failures in a row end the fetch.
 */
#include "host/mpd/MpdPictures.h"

#include "host/mpd/MpdSession.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Largest picture accepted, and the largest chunk MPD sends (its limit is
// 8 MiB); one cover chunk per round trip for most covers.
constexpr std::size_t kMaxPicture = 32u * 1024 * 1024;
constexpr std::size_t kMaxChunk = 8u * 1024 * 1024;
// With chunks of 1 MiB, a picture of 2.5 MiB takes three commands, at offsets 0, 1048576 and
// 2097152.
constexpr unsigned kBinaryLimit = 1024 * 1024;
// Tested only while no line break has arrived, so it bounds how far the buffer grows rather than
// the exact length of a line.
constexpr std::size_t kMaxLine = 64 * 1024;
// A request is tried on at most this many connections; this many connection
// failures in a row, with no answer between them, end the whole fetch.
constexpr int kMaxAttempts = 2;
// The count is shared by the connections of a fetch, so three links failing once each are enough.
constexpr int kMaxFailuresInARow = 3;
// MPD never sends a chunk smaller than this (its lowest binarylimit) before
// the end of a picture.
constexpr std::size_t kMinChunk = 64;

// Makes one argument of the protocol: a"b becomes "a\"b". Without the backslash a quote in a file
// name would end the argument early.
std::string Quoted(const std::string& s)
{
    std::string strOut = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\')
            strOut += '\\';
        strOut += c;
    }
    return strOut + "\"";
}

// Ends a connection: the reason, and whether the request being answered
// is to blame (the answer broke a bound) rather than the link.
struct ConnectionFailure {
    std::string strWhy;
    // True makes Failed give the request up at once, since asking again would likely bring the
    // same answer; false lets it be tried on another connection.
    bool bAnswerAtFault = false;
};

// One socket and its receive buffer, for use by a single thread. Reading and writing do not block
// by themselves: they wait in Wait, which enforces the caller's deadline. Errors leave as
// ConnectionFailure, after which the link is thrown away rather than reused.
class CLink {
public:
    CLink(const MpdAddress& address, unsigned nDeadlineMs) : m_address(address), m_nDeadlineMs(nDeadlineMs) {}
    ~CLink()
    {
        // Also runs when Open throws, because the object is complete by then; m_fd is still -1 if
        // no socket was made.
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Connects, reads the greeting, sends the password and the binary limit.
    void Open()
    {
        // One deadline spans the connection, the greeting and both commands, not a fresh one for
        // each step.
        const auto tEnd = Clock::now() + std::chrono::milliseconds(m_nDeadlineMs);
        Connect(tEnd);
        const std::string strHello = ReadLine(tEnd);
        unsigned nMajor = 0, nMinor = 0, nPatch = 0;
        // "OK MPD 0.23.5" gives 0, 23 and 5. Two numbers are enough; a missing patch number stays
        // 0.
        if (strHello.compare(0, 7, "OK MPD ") != 0 ||
            std::sscanf(strHello.c_str() + 7, "%u.%u.%u", &nMajor, &nMinor, &nPatch) < 2)
            throw ConnectionFailure{"it does not greet as MPD does"};
        if (!m_address.strPassword.empty()) {
            Send("password " + Quoted(m_address.strPassword) + "\n", tEnd);
            if (ReadLine(tEnd) != "OK")
                throw ConnectionFailure{"the password was refused"};
        }
        // The command exists from 0.22.4 on: 0.22.3 skips this, 0.22.4 and 0.23.0 send it.
        if (nMajor > 0 || nMinor > 22 || (nMinor == 22 && nPatch >= 4)) {
            Send("binarylimit " + std::to_string(kBinaryLimit) + "\n", tEnd);
            const std::string strLine = ReadLine(tEnd);
            // A refusal is accepted, because Answer takes whatever chunk size comes, up to
            // kMaxChunk.
            if (strLine != "OK" && strLine.compare(0, 4, "ACK ") != 0)
                throw ConnectionFailure{"a line without OK or ACK after binarylimit"};
        }
    }

    void Send(const std::string& strData, Clock::time_point tEnd)
    {
        std::size_t nDone = 0;
        while (nDone < strData.size()) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error code; otherwise
            // SIGPIPE could end the program.
            const ssize_t n = ::send(m_fd, strData.data() + nDone, strData.size() - nDone, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                // The kernel may take only part of the data, so the next turn goes on from nDone.
                nDone += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                throw ConnectionFailure{std::string("sending failed: ") + std::strerror(errno)};
            Wait(POLLOUT, tEnd);
        }
    }

    std::string ReadLine(Clock::time_point tEnd)
    {
        for (;;) {
            const std::size_t nEnd = m_strIn.find('\n', m_nPos);
            if (nEnd != std::string::npos) {
                std::string strLine = m_strIn.substr(m_nPos, nEnd - m_nPos);
                // Steps over the line break, which is not part of the returned line. Consumed
                // bytes stay in the buffer until Fill drops them.
                m_nPos = nEnd + 1;
                return strLine;
            }
            if (m_strIn.size() - m_nPos > kMaxLine)
                throw ConnectionFailure{"a line longer than 64 KiB", true};
            Fill(tEnd);
        }
    }

    // Reads n bytes into pOut (or drops them when pOut is null).
    void ReadBytes(std::size_t n, std::string* pOut, Clock::time_point tEnd)
    {
        while (n > 0) {
            // Bytes that arrived together with the preceding line are used up before the socket is
            // read again.
            if (m_nPos == m_strIn.size())
                Fill(tEnd);
            const std::size_t nTake = std::min(n, m_strIn.size() - m_nPos);
            if (pOut)
                pOut->append(m_strIn, m_nPos, nTake);
            // Dropped bytes are consumed too; otherwise the next ReadLine would start inside the
            // binary data.
            m_nPos += nTake;
            n -= nTake;
        }
    }

private:
    void Connect(Clock::time_point tEnd)
    {
        if (m_address.IsSocket()) {
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            const std::string& strPath = m_address.strHost;
            // The >= leaves room for the closing zero, which comes from addr being zeroed and not
            // from the memcpy.
            if (strPath.size() >= sizeof addr.sun_path)
                throw ConnectionFailure{"the socket path is too long"};
            std::memcpy(addr.sun_path, strPath.data(), strPath.size());
            if (strPath[0] == '@')
                addr.sun_path[0] = '\0';  // abstract
            // A path counts its closing zero, an abstract name must not, as there each byte
            // belongs to the name. "/run/mpd/socket" adds 16 to the offset, "@mpd" adds 4.
            const socklen_t nLen = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + strPath.size() +
                                                          (strPath[0] == '@' ? 0 : 1));
            TryConnect(AF_UNIX, reinterpret_cast<sockaddr*>(&addr), nLen, tEnd);
            return;
        }
        addrinfo hints{};
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_family = AF_UNSPEC;
        addrinfo* pList = nullptr;
        const std::string strPort = std::to_string(m_address.nPort);
        if (const int nErr = ::getaddrinfo(m_address.strHost.c_str(), strPort.c_str(), &hints, &pList); nErr != 0)
            throw ConnectionFailure{std::string("cannot resolve the host: ") + ::gai_strerror(nErr)};
        std::string strWhy = "no address";
        // The addresses are tried in order under the same deadline, and the error of the last one
        // is reported if none works.
        for (addrinfo* p = pList; p; p = p->ai_next) {
            try {
                TryConnect(p->ai_family, p->ai_addr, p->ai_addrlen, tEnd);
                ::freeaddrinfo(pList);
                return;
            } catch (const ConnectionFailure& failure) {
                strWhy = failure.strWhy;
            }
        }
        ::freeaddrinfo(pList);
        throw ConnectionFailure{strWhy};
    }

    void TryConnect(int nFamily, const sockaddr* pAddr, socklen_t nLen, Clock::time_point tEnd)
    {
        // Closes the socket of the address tried before, which would leak when m_fd is
        // overwritten.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = ::socket(nFamily, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (m_fd < 0)
            throw ConnectionFailure{std::string("no socket: ") + std::strerror(errno)};
        if (::connect(m_fd, pAddr, nLen) != 0) {
            // On a non-blocking socket this means the connection is still being made; it is
            // settled once the socket turns writable.
            if (errno != EINPROGRESS)
                throw ConnectionFailure{std::string("cannot connect: ") + std::strerror(errno)};
            Wait(POLLOUT, tEnd);
            int nErr = 0;
            socklen_t nErrLen = sizeof nErr;
            ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &nErr, &nErrLen);
            // A refused connection makes the socket writable as well, so only SO_ERROR tells
            // success from failure.
            if (nErr != 0)
                throw ConnectionFailure{std::string("cannot connect: ") + std::strerror(nErr)};
        }
    }

    // Returns after adding at least one byte, or throws. It may move the buffer and reset m_nPos,
    // so positions found earlier do not hold after a call.
    void Fill(Clock::time_point tEnd)
    {
        if (m_nPos > 0 && m_nPos == m_strIn.size()) {
            m_strIn.clear();
            m_nPos = 0;
        } else if (m_nPos > 256 * 1024) {
            // When data keeps arriving before the buffer is drained, this drops the consumed part
            // once it passes 256 KiB. Erasing moves the rest, hence not on each call.
            m_strIn.erase(0, m_nPos);
            m_nPos = 0;
        }
        for (;;) {
            char buf[64 * 1024];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                m_strIn.append(buf, static_cast<std::size_t>(n));
                return;
            }
            // Must come before the errno test, as recv does not set errno when the peer closes.
            if (n == 0)
                throw ConnectionFailure{"the server closed the connection"};
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                throw ConnectionFailure{std::string("receiving failed: ") + std::strerror(errno)};
            Wait(POLLIN, tEnd);
        }
    }

    void Wait(short nEvents, Clock::time_point tEnd)
    {
        for (;;) {
            // Rounds down, so less than a millisecond left counts as expired.
            const auto nLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - Clock::now()).count();
            // The limit is rounded up to whole seconds for the text: 2500 ms reads as 3 s.
            if (nLeft <= 0)
                throw ConnectionFailure{"no answer within " + std::to_string((m_nDeadlineMs + 999) / 1000) + " s"};
            if (HostCallsCutShort())
                throw ConnectionFailure{HOST_CALLS_CUT_SHORT};
            // In slices, so an ending program is not kept waiting.
            pollfd pfd{m_fd, nEvents, 0};
            const int n = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(nLeft, 100)));
            // poll also reports errors and hang-ups this way; the caller's next socket call turns
            // them into a reason.
            if (n > 0)
                return;
            if (n < 0 && errno != EINTR)
                throw ConnectionFailure{std::string("poll failed: ") + std::strerror(errno)};
        }
    }

    // A reference, so the address must outlive the link; Run passes the fetcher's own member.
    const MpdAddress& m_address;
    const unsigned m_nDeadlineMs;
    int m_fd = -1;
    std::string m_strIn;
    // Bytes of m_strIn before this position are consumed; it does not pass the end of the buffer.
    std::size_t m_nPos = 0;
};

// One command: a request and the offset it asks from.
struct Work {
    // Index into both the requests and the answers.
    std::size_t nRequest;
    // 0 for a picture's first command, otherwise the number of bytes already stored in its answer.
    std::size_t nOffset;
};

} // namespace

// The requests of one Fetch, shared by its connections.
class CPictureConnection {
public:
    // Keeps references to the caller's vectors, so they must stay in place and keep their size
    // until the last Run has returned.
    CPictureConnection(CMpdPictureFetcher& fetcher, const std::vector<MpdPictureRequest>& vecRequests,
                       std::vector<MpdPictureAnswer>& vecAnswers, unsigned nInFlight)
        : m_fetcher(fetcher), m_vecRequests(vecRequests), m_vecAnswers(vecAnswers), m_nInFlight(nInFlight),
          m_vecAttempts(vecRequests.size(), 0), m_vecStart(vecRequests.size())
    {
        for (std::size_t i = 0; i < vecRequests.size(); ++i)
            m_dqQueue.push_back({i, 0});
    }

    // The body of each thread. It starts over with a new link after a failure that did not end the
    // fetch.
    void Run()
    {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_dqQueue.empty() || m_bAbandoned)
                    return;
            }
            // Declared outside the try block so that the commands in flight outlive the link and
            // can be handed to Failed.
            std::deque<Work> dqFlight;
            try {
                CLink link(m_fetcher.m_address, m_fetcher.m_nDeadlineMs);
                link.Open();
                // Counts only connections that got through the greeting, the password and the
                // binary limit.
                ++m_fetcher.m_nConnects;
                Serve(link, dqFlight);
                // This thread found no more work. Commands that another connection puts back later
                // are picked up by that connection's own next turn.
                return;
            } catch (const ConnectionFailure& failure) {
                if (!Failed(failure, dqFlight))
                    return;
            }
        }
    }

private:
    // Error texts pass through here before they are stored. Connections call it without the mutex,
    // so m_fnScrub must bear calls from several threads at once.
    std::string Text(const std::string& s) const { return m_fetcher.m_fnScrub(s); }

    bool Take(Work& work)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_dqQueue.empty() || m_bAbandoned)
            return false;
        work = m_dqQueue.front();
        m_dqQueue.pop_front();
        return true;
    }

    // bMisbehaved: the server broke a bound; a few such answers in a row end
    // the fetch.
    void Finish(std::size_t nRequest, std::string strData, std::string strError, bool bMisbehaved = false)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_vecAnswers[nRequest].strData = std::move(strData);
        // Copied, not moved, because Abandon may need the text below.
        m_vecAnswers[nRequest].strError = strError;
        // The counter is about the server as a whole, so an acceptable answer on one connection
        // clears the failures of the others.
        if (!bMisbehaved)
            m_nFailuresInARow = 0;
        else if (++m_nFailuresInARow >= kMaxFailuresInARow)
            Abandon(strError);
    }

    // Under m_mutex: every request not answered yet gets strWhy.
    void Abandon(const std::string& strWhy)
    {
        // Needs m_mutex held and must not lock it again. The first reason stays.
        if (m_bAbandoned)
            return;
        m_bAbandoned = true;
        for (const Work& work : m_dqQueue) {
            // A queued continuation may already have chunks stored, and a non-empty strData would
            // pass for a whole picture.
            m_vecAnswers[work.nRequest].strData.clear();
            m_vecAnswers[work.nRequest].strError = strWhy;
        }
        m_dqQueue.clear();
    }

    const char* Command(std::size_t nRequest) const
    {
        return m_vecRequests[nRequest].bAlbumArt ? "albumart" : "readpicture";
    }

    void Serve(CLink& link, std::deque<Work>& dqFlight)
    {
        // Holds at most one entry: an answer frees one place in flight and yields at most one
        // continuation, which the next turn sends. So nothing is left here when a link fails.
        std::deque<Work> dqMine;  // continuations of pictures this connection is reading
        auto tReady = Clock::now();
        for (;;) {
            std::string strOut;
            for (Work work; dqFlight.size() < m_nInFlight;) {
                // Continuations go before new requests, so pictures already begun are finished
                // first.
                if (!dqMine.empty()) {
                    work = dqMine.front();
                    dqMine.pop_front();
                } else if (!Take(work)) {
                    break;
                }
                // A retry from offset 0 restarts the picture's clock; one from a later offset
                // keeps it.
                if (work.nOffset == 0)
                    m_vecStart[work.nRequest] = Clock::now();
                // The commands of a turn are gathered and sent together, each as one line such as
                // albumart "dir/a.flac" 0.
                strOut += std::string(Command(work.nRequest)) + " " + Quoted(m_vecRequests[work.nRequest].strUri) +
                    " " + std::to_string(work.nOffset) + "\n";
                // Entered before the data is sent, so that a failed Send leaves the command where
                // Failed can find it.
                dqFlight.push_back(work);
                ++m_fetcher.m_nCommands;
            }
            const auto tEnd = std::max(tReady, Clock::now()) + std::chrono::milliseconds(m_fetcher.m_nDeadlineMs);
            if (!strOut.empty())
                link.Send(strOut, tEnd);
            // Nothing in flight and nothing left to take: this connection is done.
            if (dqFlight.empty())
                return;
            // The oldest command's answer, within the deadline from when it
            // was sent or the one before was answered.
            const Work work = dqFlight.front();
            // MPD answers in the order of the commands, so the next answer belongs to the front.
            // It is removed only afterwards, because Failed blames the front if Answer throws.
            std::optional<Work> next = Answer(link, work, tEnd);
            dqFlight.pop_front();
            tReady = Clock::now();
            if (next)
                dqMine.push_back(*next);
        }
    }

    // Reads the answer to one command; the command that continues the
    // picture, if any.
    std::optional<Work> Answer(CLink& link, const Work& work, Clock::time_point tEnd)
    {
        // An answer is made of "name: value" lines, with raw bytes after "binary", and ends with
        // OK or ACK. Names other than size and binary are passed over. A broken form throws and
        // costs the connection; an answer that is well formed but unusable costs only the request.
        const std::size_t i = work.nRequest;
        std::optional<std::size_t> nSize;
        std::optional<std::size_t> nChunk;
        std::string strChunk;
        std::string strAck;
        bool bTooLarge = false;
        for (;;) {
            const std::string strLine = link.ReadLine(tEnd);
            if (strLine == "OK")
                break;
            if (strLine.compare(0, 4, "ACK ") == 0) {
                strAck = strLine;
                break;
            }
            const std::size_t nColon = strLine.find(": ");
            if (nColon == std::string::npos)
                throw ConnectionFailure{"a line without a colon (\"" + strLine.substr(0, 40) + "\")", true};
            const std::string strName = strLine.substr(0, nColon);
            const std::string strValue = strLine.substr(nColon + 2);
            auto number = [&]() -> std::size_t {
                char* pszEnd = nullptr;
                errno = 0;
                const unsigned long long n = std::strtoull(strValue.c_str(), &pszEnd, 10);
                // strtoull takes an empty text as 0 and wraps a negative number to a huge one, so
                // both are refused here.
                if (strValue.empty() || *pszEnd || errno == ERANGE || strValue[0] == '-')
                    throw ConnectionFailure{"\"" + strName + "\" is not a number", true};
                // The cap keeps the cast from cutting a huge value down to a small one where
                // size_t is narrower. It stays above kMaxPicture, so such a size still counts as
                // too large.
                return static_cast<std::size_t>(std::min<unsigned long long>(n, SIZE_MAX / 2));
            };
            if (strName == "size") {
                nSize = number();
            } else if (strName == "binary") {
                nChunk = number();
                if (*nChunk > kMaxChunk)
                    throw ConnectionFailure{"a binary chunk over 8 MiB", true};
                // The sum catches what the announced size does not: offset 31 MiB plus a chunk of
                // 2 MiB is 33 MiB. The bytes are still read off, so the commands behind this one
                // can be answered.
                bTooLarge = (nSize && *nSize > kMaxPicture) || work.nOffset + *nChunk > kMaxPicture;
                link.ReadBytes(*nChunk, bTooLarge ? nullptr : &strChunk, tEnd);
                if (link.ReadLine(tEnd) != "")
                    throw ConnectionFailure{"no line break after the binary data", true};
            }
        }
        // A complete answer clears the count, so kMaxAttempts limits losses at one offset and not
        // over a whole picture.
        m_vecAttempts[i] = 0;
        // Gives up the picture and drops its stored chunks. The connection goes on, as the answer
        // was read to its end.
        auto fail = [&](const std::string& strWhy, bool bMisbehaved = true) {
            Finish(i, {}, Text("MPD at " + m_fetcher.m_strDisplay + " (" + Command(i) + "): " + strWhy), bMisbehaved);
            return std::nullopt;
        };
        if (!strAck.empty()) {
            if (work.nOffset == 0) {
                Finish(i, {}, {});  // MPD has no such picture
                return std::nullopt;
            }
            return fail("stopped in the middle of the picture: " + strAck);
        }
        if (!nChunk) {
            if (work.nOffset == 0) {
                Finish(i, {}, {});  // readpicture of a file without one
                return std::nullopt;
            }
            return fail("sent no data for offset " + std::to_string(work.nOffset));
        }
        if (!nSize)
            return fail("sent no size");
        // A large cover is a proper answer, so it does not count towards ending the fetch.
        if (bTooLarge)
            return fail("the picture is over 32 MiB", false);
        // With a size of 100000, offset 65536 and a chunk of 40000 make 105536 and fail.
        if (work.nOffset + *nChunk > *nSize)
            return fail("sent more bytes than the size it announced (" + std::to_string(*nSize) + ")");
        // An empty chunk would lead to the same offset being asked again without end; only a size
        // of 0 makes it valid, as no picture.
        if (*nChunk == 0) {
            if (*nSize == 0) {
                Finish(i, {}, {});
                return std::nullopt;
            }
            return fail("the answer at offset " + std::to_string(work.nOffset) + " added no bytes");
        }
        std::string& strData = m_vecAnswers[i].strData;  // only this connection holds request i
        strData += strChunk;
        // More than the size was ruled out above, so equality means complete. The data is already
        // in place; only the shared counter needs the lock.
        if (strData.size() == *nSize) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nFailuresInARow = 0;
            return std::nullopt;
        }
        // Bounds the number of commands: 32 MiB in steps of 64 bytes is 524288. A short last chunk
        // has already returned above.
        if (*nChunk < kMinChunk)
            return fail("sent " + std::to_string(*nChunk) + " bytes at offset " + std::to_string(work.nOffset) +
                        ", fewer than MPD sends before a picture's end");
        // The deadline holds for the whole picture, not each of its chunks.
        if (Clock::now() - m_vecStart[i] > std::chrono::milliseconds(m_fetcher.m_nDeadlineMs))
            return fail("did not send the whole picture within " +
                        std::to_string((m_fetcher.m_nDeadlineMs + 999) / 1000) + " s");
        // The stored length is the next offset, which also lets another connection go on from here
        // after a failure.
        return Work{i, strData.size()};
    }

    // A connection failed: its commands go back to the queue (the one being
    // answered counts an attempt). False when the fetch ends.
    bool Failed(const ConnectionFailure& failure, std::deque<Work>& dqFlight)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const std::string strWhy = Text("MPD at " + m_fetcher.m_strDisplay + ": " + failure.strWhy);
        // Empty when Open failed: then no request is charged, only the failures in a row.
        if (!dqFlight.empty()) {
            const Work head = dqFlight.front();
            dqFlight.pop_front();
            const std::string strCommand = Command(head.nRequest);
            // The first lost connection makes the count 1 and the request is queued again; the
            // second makes it 2 and ends it.
            if (failure.bAnswerAtFault || ++m_vecAttempts[head.nRequest] >= kMaxAttempts) {
                m_vecAnswers[head.nRequest].strData.clear();
                m_vecAnswers[head.nRequest].strError =
                    failure.bAnswerAtFault
                        ? Text("MPD at " + m_fetcher.m_strDisplay + " sent an answer to " + strCommand +
                               " that breaks the protocol: " + failure.strWhy)
                        : Text("MPD at " + m_fetcher.m_strDisplay + " (" + strCommand + "): " + failure.strWhy);
            } else {
                m_dqQueue.push_front(head);
            }
            // Going backwards keeps the order of the rest, ahead of the head: A, B, C in flight
            // over a queue of D become B, C, A, D.
            for (auto it = dqFlight.rbegin(); it != dqFlight.rend(); ++it)
                m_dqQueue.push_front(*it);
            dqFlight.clear();
        }
        // An ending program asks nothing more: every picture left is none.
        if (++m_nFailuresInARow >= kMaxFailuresInARow || HostCallsCutShort())
            Abandon(strWhy);
        // Also false when another connection has ended the fetch meanwhile.
        return !m_bAbandoned;
    }

    CMpdPictureFetcher& m_fetcher;
    const std::vector<MpdPictureRequest>& m_vecRequests;
    std::vector<MpdPictureAnswer>& m_vecAnswers;
    const unsigned m_nInFlight;
    // Guards the queue, the failure count and m_bAbandoned. The entries of one request are also
    // used without it, by the connection that took the request; the handover through the queue
    // orders those uses.
    std::mutex m_mutex;
    std::deque<Work> m_dqQueue;
    std::vector<int> m_vecAttempts;
    std::vector<Clock::time_point> m_vecStart;  // when each picture was first asked for
    int m_nFailuresInARow = 0;
    bool m_bAbandoned = false;
};

CMpdPictureFetcher::CMpdPictureFetcher(const MpdAddress& address, unsigned nDeadlineMs,
                                       std::function<std::string(std::string)> fnScrub)
    : m_address(address), m_strDisplay(address.Display()), m_nDeadlineMs(nDeadlineMs), m_fnScrub(std::move(fnScrub))
{
}

std::vector<MpdPictureAnswer> CMpdPictureFetcher::Fetch(const std::vector<MpdPictureRequest>& vecRequests,
                                                        unsigned nConnections, unsigned nInFlight)
{
    // Sized once, so threads can write to different elements while others do the same.
    std::vector<MpdPictureAnswer> vecAnswers(vecRequests.size());
    if (vecRequests.empty())
        return vecAnswers;
    // With 0, Serve would send nothing and return at once, and the division below would fail.
    nInFlight = std::max(1u, nInFlight);
    // Rounds up: 40 requests at 16 in flight need 3 connections, 100 need 7, which a limit of 4
    // then cuts to 4.
    const std::size_t nUseful = (vecRequests.size() + nInFlight - 1) / nInFlight;
    nConnections = static_cast<unsigned>(std::clamp<std::size_t>(nUseful, 1, std::max(1u, nConnections)));
    CPictureConnection shared(*this, vecRequests, vecAnswers, nInFlight);
    std::vector<std::thread> vecThreads;
    // Starts at 1 because the calling thread serves as the first connection.
    for (unsigned n = 1; n < nConnections; ++n)
        vecThreads.emplace_back([&shared] { shared.Run(); });
    shared.Run();
    // The threads use shared and vecAnswers, so both must stay until the last one has ended.
    for (std::thread& t : vecThreads)
        t.join();
    return vecAnswers;
}
