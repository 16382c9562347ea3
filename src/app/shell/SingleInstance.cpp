/*
 * Lets a second start of the program hand its request to the one already running, and lets the
 * running one receive it. The lock file decides which process is the running one; its holder may
 * then listen on a Unix socket beside it, both named from a hash of the settings file's path. The
 * later start connects, sends its paths as NUL-ended fields and waits for one NUL-ended reply. On
 * the other side the server collects bytes per connection through Qt notifiers, decodes a complete
 * request, passes it to the callback and sends back the text it returns. Each side checks that the
 * other runs under the same user.
 */
#include "app/shell/SingleInstance.h"

#include "platform/FileSystem.h"
#include "platform/Registry.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QElapsedTimer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A request is a few paths; anything longer is no request of ours.
constexpr std::size_t MAX_REQUEST = 64 * 1024;
// Used on both sides: the client waits this long for its reply once connected, and the server
// drops a connection whose request has not come by then.
constexpr int CLIENT_TIMEOUT_MS = 10000;
constexpr const char* REPLY_TOO_LONG = "the request is too long";
constexpr const char* REPLY_MALFORMED = "the request is malformed";

// Whether strWire holds a whole request: fields end at NUL, the request at
// an empty field.
bool Complete(const std::string& strWire)
{
    // For "open\0/a\0\0" the fields end at 4 and 7, and the NUL at 8 is an empty field, so the
    // request is whole. An empty value, as in "open\0\0", also counts as whole;
    // DecodeInstanceRequest then refuses it, so the peer gets an answer at once instead of waiting
    // for a timeout.
    std::size_t nStart = 0;
    while (nStart < strWire.size()) {
        const std::size_t nEnd = strWire.find('\0', nStart);
        if (nEnd == std::string::npos)
            return false;
        if (nEnd == nStart)
            return true;
        nStart = nEnd + 1;
    }
    return false;
}

// The settings file names the instance: another settings file is another
// program (another user's, or a test's).
std::string InstanceName(const char* szSuffix)
{
    std::string strWhy;
    const std::string strFolder = InstanceFolder(strWhy);
    if (strFolder.empty())
        return {};
    // The first 16 hex digits (64 bits of the hash) keep the name short however long the settings
    // path is, since a socket address holds little more than a hundred characters.
    const QByteArray baHash =
        QCryptographicHash::hash(QByteArray::fromStdString(Registry::FilePath()), QCryptographicHash::Sha1).toHex();
    return strFolder + "/sleevery-" + baHash.left(16).toStdString() + szSuffix;
}

// Asks the kernel for the user id at the other end, so it doesn't depend on anything the peer
// sends. A failed query counts as a stranger.
bool PeerIsUs(int fd)
{
    ucred cred{};
    socklen_t nSize = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &nSize) == 0 && nSize == sizeof cred
        && cred.uid == getuid();
}

// Refuses a path that would not fit with its closing NUL rather than cutting it, because a cut
// path would name another socket. The empty path InstanceName gives when there is no folder is
// refused here too.
bool SocketAddress(const std::string& strPath, sockaddr_un& addr)
{
    addr = sockaddr_un{};
    addr.sun_family = AF_UNIX;
    if (strPath.empty() || strPath.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, strPath.c_str(), strPath.size() + 1);
    return true;
}

// Never goes below zero: poll takes a negative timeout as "wait for ever".
std::int64_t MsLeft(const QElapsedTimer& clock, int nLimitMs)
{
    return std::max<std::int64_t>(0, nLimitMs - clock.elapsed());
}

} // namespace

// Both starts must arrive at the same folder to find each other, so the order of the choices
// matters: XDG_RUNTIME_DIR when it is absolute and private, else a folder in /tmp named by the
// user id, such as /tmp/sleevery-1000. Returns "" with the reason in strWhy when neither will do.
std::string InstanceFolder(std::string& strWhy)
{
    const char* szRuntime = std::getenv("XDG_RUNTIME_DIR");
    if (szRuntime && szRuntime[0] == '/' && FileSystem::FolderIsPrivate(szRuntime))
        return szRuntime;
    const std::string strTmp = "/tmp/sleevery-" + std::to_string(getuid());
    // A folder that exists already is accepted here only for the moment; anybody can create names
    // in /tmp, so the privacy check below decides.
    if (mkdir(strTmp.c_str(), 0700) != 0 && errno != EEXIST) {
        strWhy = "cannot make '" + strTmp + "': " + std::strerror(errno);
        return {};
    }
    if (!FileSystem::FolderIsPrivate(strTmp, &strWhy))
        return {};
    return strTmp;
}

std::string InstanceSocketPath()
{
    return InstanceName(".socket");
}

std::string InstanceLockPath()
{
    return InstanceName(".lock");
}

// Closing the descriptor gives up the lock, and the kernel does the same when the process dies, so
// a crash leaves no stale lock. The file itself stays: were it deleted, two processes could each
// lock a different file of the same name.
CInstanceLock::~CInstanceLock()
{
    if (m_fd >= 0)
        close(m_fd);
}

// Doesn't wait: Held means another process has the lock, and strWhy is set only for NoFolder,
// which also covers a lock file that can't be opened or locked. The lock belongs to this one open
// of the file, so a second call while it is held on the same path reports Held as well.
CInstanceLock::Result CInstanceLock::Take(std::string& strWhy)
{
    const std::string strFolder = InstanceFolder(strWhy);
    if (strFolder.empty())
        return Result::NoFolder;
    const std::string strPath = InstanceLockPath();
    const int fd = open(strPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        strWhy = "cannot open '" + strPath + "': " + std::strerror(errno);
        return Result::NoFolder;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // close may change errno, so it is kept first.
        const int nErrno = errno;
        close(fd);
        if (nErrno == EWOULDBLOCK)
            return Result::Held;
        strWhy = "cannot lock '" + strPath + "': " + std::strerror(nErrno);
        return Result::NoFolder;
    }
    if (m_fd >= 0)
        close(m_fd);
    m_fd = fd;
    return Result::Taken;
}

// The full list of replies a client shows. "" means the request was taken; a new reply text from
// the server's callback must be added here, or the client replaces it with its stock sentence.
bool IsInstanceReply(const std::string& strReply)
{
    return strReply.empty() || strReply == INSTANCE_REPLY_SCANNING || strReply == REPLY_TOO_LONG
        || strReply == REPLY_MALFORMED;
}

// Writes name and value as two NUL-ended fields each, then one empty field as the end. No value
// may be empty, since an empty field ends the request early; that is why open and new are left out
// when unset. A request with nothing in it is a single NUL and still valid.
std::string EncodeInstanceRequest(const InstanceRequest& request)
{
    std::string strWire;
    auto field = [&](const char* szName, const std::string& strValue) {
        strWire += szName;
        strWire += '\0';
        strWire += strValue;
        strWire += '\0';
    };
    for (const std::string& strFolder : request.vecLibraries)
        field("library", strFolder);
    if (!request.strOpen.empty())
        field("open", request.strOpen);
    if (!request.strNew.empty())
        field("new", request.strNew);
    strWire += '\0';
    return strWire;
}

// The reverse of EncodeInstanceRequest, but strict, as the bytes come from another process. After
// false, request may be partly filled and must not be used.
bool DecodeInstanceRequest(const std::string& strWire, InstanceRequest& request)
{
    request = InstanceRequest();
    if (strWire.size() > MAX_REQUEST)
        return false;
    std::size_t nAt = 0;
    auto next = [&](std::string& strOut) {
        const std::size_t nEnd = strWire.find('\0', nAt);
        if (nEnd == std::string::npos)
            return false;
        strOut.assign(strWire, nAt, nEnd - nAt);
        nAt = nEnd + 1;
        return true;
    };
    for (;;) {
        std::string strName, strValue;
        if (!next(strName))
            return false;
        // The empty name must be the last byte; anything after it makes the request malformed.
        if (strName.empty())
            return nAt == strWire.size();
        // Only absolute paths: the running program has another working
        // folder than the one that asks.
        if (!next(strValue) || strValue.empty() || strValue.front() != '/')
            return false;
        // Libraries may repeat and keep their order. A second "open" or "new" falls through to the
        // refusal, as does an unknown name.
        if (strName == "library")
            request.vecLibraries.push_back(strValue);
        else if (strName == "open" && request.strOpen.empty())
            request.strOpen = strValue;
        else if (strName == "new" && request.strNew.empty())
            request.strNew = strValue;
        else
            return false;
    }
}

// Tries to connect at least once, even with nWaitMs 0, then has a separate limit for the exchange,
// so a call can last nWaitMs plus CLIENT_TIMEOUT_MS. Done means a reply came, not that the request
// was accepted: strAnswer is empty for that and holds the text to show otherwise.
Handover HandToRunningInstance(const InstanceRequest& request, std::string& strAnswer, int nWaitMs)
{
    strAnswer.clear();
    sockaddr_un addr;
    if (!SocketAddress(InstanceSocketPath(), addr))
        return Handover::NoAnswer;
    QElapsedTimer clock;
    clock.start();
    // The first start may have taken the lock a moment ago and not yet
    // listen, or have a full queue: try again until the wait is over.
    int fd = -1;
    for (;;) {
        fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return Handover::NoAnswer;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0)
            break;
        // Each try gets a fresh socket, and 50 ms pass between tries.
        close(fd);
        fd = -1;
        if (MsLeft(clock, nWaitMs) == 0)
            return Handover::NoAnswer;
        usleep(50 * 1000);
    }
    if (!PeerIsUs(fd)) {
        close(fd);
        return Handover::NotOurs;
    }
    const std::string strWire = EncodeInstanceRequest(request);
    std::size_t nSent = 0;
    std::string strReply;
    QElapsedTimer clockReply;
    clockReply.start();
    bool bReplied = false;
    while (!bReplied && MsLeft(clockReply, CLIENT_TIMEOUT_MS) > 0) {
        // POLLOUT is asked for only while bytes remain to be sent; a connected socket is nearly
        // always writable, so poll would otherwise return at once and the loop would spin. Reading
        // goes on meanwhile, as a refusal can arrive before everything is sent.
        pollfd pfd{fd, static_cast<short>(POLLIN | (nSent < strWire.size() ? POLLOUT : 0)), 0};
        if (poll(&pfd, 1, static_cast<int>(MsLeft(clockReply, CLIENT_TIMEOUT_MS))) < 0 && errno != EINTR)
            break;
        if ((pfd.revents & POLLOUT) && nSent < strWire.size()) {
            const ssize_t n = send(fd, strWire.data() + nSent, strWire.size() - nSent, MSG_NOSIGNAL);
            if (n > 0)
                nSent += static_cast<std::size_t>(n);
            else if (errno != EAGAIN && errno != EINTR)
                break;
        }
        if (pfd.revents & (POLLIN | POLLHUP | POLLERR)) {
            char buf[4096];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                break;
            if (n > 0)
                strReply.append(buf, static_cast<std::size_t>(n));
            // An overlong reply also ends the wait. It has no valid text, so the check below swaps
            // it for the stock sentence.
            bReplied = strReply.find('\0') != std::string::npos || strReply.size() > MAX_REQUEST;
        }
    }
    close(fd);
    if (!bReplied)
        return Handover::NoAnswer;
    // Without a NUL, find gives npos, the largest value, and min keeps the whole reply.
    strReply.resize(std::min(strReply.size(), strReply.find('\0')));
    // Nothing of a reply that is not ours reaches the terminal.
    strAnswer = IsInstanceReply(strReply) ? strReply : "the running sleevery gave an answer this one does not understand";
    return Handover::Done;
}

// One accepted peer: its socket, the bytes received so far and the time since it was accepted. The
// list owns it, and Drop is where its socket is closed and its notifier let go.
struct CInstanceServer::Connection {
    int fd = -1;
    QSocketNotifier* pNotifier = nullptr;
    std::string strBuffer;
    QElapsedTimer clock;
};

CInstanceServer::CInstanceServer(std::function<std::string(const InstanceRequest&)> fnRequest, QObject* pParent)
    : QObject(pParent), m_fnRequest(std::move(fnRequest))
{
}

CInstanceServer::~CInstanceServer()
{
    Close();
}

// Call only while holding the instance lock, because a socket already at the path is removed. The
// members for the listening socket are set last, so after a failure the server counts as closed.
bool CInstanceServer::Listen(std::string& strError)
{
    // Comes before m_strPath changes, since Close removes the old socket by that path.
    Close();
    m_strPath = InstanceSocketPath();
    sockaddr_un addr;
    if (!SocketAddress(m_strPath, addr)) {
        strError = m_strPath.empty() ? "there is no private runtime folder" : "the socket path is too long";
        return false;
    }
    // The lock is ours, so a socket at the path is a dead program's.
    struct stat st;
    if (lstat(m_strPath.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            strError = "'" + m_strPath + "' is in the way";
            return false;
        }
        unlink(m_strPath.c_str());
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0
        || chmod(m_strPath.c_str(), 0600) != 0 || lstat(m_strPath.c_str(), &st) != 0) {
        strError = std::strerror(errno);
        if (fd >= 0)
            close(fd);
        return false;
    }
    m_fdListen = fd;
    // Remembered so that Close can tell this socket from one put at the same path later.
    m_nInode = static_cast<std::uint64_t>(st.st_ino);
    m_pAccept = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
    connect(m_pAccept, &QSocketNotifier::activated, this, &CInstanceServer::OnAcceptReady);
    return true;
}

void CInstanceServer::Close()
{
    while (!m_lstConnections.empty())
        Drop(m_lstConnections.front().get());
    if (m_fdListen < 0)
        return;
    // The notifier goes before its descriptor is closed, so Qt never watches a closed or reused
    // number. The null pointer also tells a pending back-off timer that there is nothing to switch
    // on.
    delete m_pAccept;
    m_pAccept = nullptr;
    close(m_fdListen);
    m_fdListen = -1;
    // Only our own socket: another program may have put its own there.
    struct stat st;
    if (lstat(m_strPath.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && static_cast<std::uint64_t>(st.st_ino) == m_nInode)
        unlink(m_strPath.c_str());
}

// Takes every waiting connection until accept4 reports EAGAIN.
void CInstanceServer::OnAcceptReady()
{
    while (m_fdListen >= 0) {
        const int fd = accept4(m_fdListen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO)
                continue;
            // Out of descriptors (EMFILE, ENFILE) or of memory: an idle
            // connection goes, and the server waits a moment before it
            // accepts again, listening all along.
            ++m_nAcceptErrors;
            if (!m_lstConnections.empty())
                Drop(m_lstConnections.front().get());
            // The waiting connection keeps the socket readable, so an enabled notifier would fire
            // without pause.
            m_pAccept->setEnabled(false);
            // Starting from 0 the waits are 20, 40, 80 ms and so on up to 1000; one successful
            // accept sets them back to 0.
            m_nBackoffMs = std::clamp(m_nBackoffMs * 2, 20, 1000);
            QTimer::singleShot(m_nBackoffMs, this, [this] {
                if (m_pAccept) {
                    m_pAccept->setEnabled(true);
                    OnAcceptReady();
                }
            });
            return;
        }
        m_nBackoffMs = 0;
        // Only this user may talk to the program.
        if (!PeerIsUs(fd)) {
            close(fd);
            continue;
        }
        if (m_lstConnections.size() >= MAX_CONNECTIONS)
            Drop(m_lstConnections.front().get());
        auto pConnection = std::make_unique<Connection>();
        Connection* p = pConnection.get();
        p->fd = fd;
        p->clock.start();
        p->pNotifier = new QSocketNotifier(static_cast<qintptr>(fd), QSocketNotifier::Read, this);
        connect(p->pNotifier, &QSocketNotifier::activated, this, [this, p] { OnReadable(p); });
        m_lstConnections.push_back(std::move(pConnection));
        // A peer that never finishes its request is let go.
        QTimer::singleShot(CLIENT_TIMEOUT_MS + 100, p->pNotifier, [this, p] {
            // The notifier is deleted later than the connection, so the timer can still fire in
            // between; p is looked up in the list before it is used. The clock check covers a
            // newer connection that got the same address.
            const bool bOpen = std::any_of(m_lstConnections.begin(), m_lstConnections.end(),
                                           [p](const std::unique_ptr<Connection>& c) { return c.get() == p; });
            if (bOpen && p->clock.elapsed() >= CLIENT_TIMEOUT_MS)
                Drop(p);
        });
    }
}

// Reads until the socket is empty and only then looks at the request; a partial one stays in the
// buffer for the next signal. The peer must keep its end open until the reply, because an end of
// stream drops the connection unanswered.
void CInstanceServer::OnReadable(Connection* pConnection)
{
    char buf[4096];
    for (;;) {
        const ssize_t n = recv(pConnection->fd, buf, sizeof buf, 0);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            Drop(pConnection);
            return;
        }
        pConnection->strBuffer.append(buf, static_cast<std::size_t>(n));
        if (pConnection->strBuffer.size() > MAX_REQUEST) {
            Reply(pConnection, REPLY_TOO_LONG);
            return;
        }
    }
    if (!Complete(pConnection->strBuffer))
        return;
    InstanceRequest request;
    if (!DecodeInstanceRequest(pConnection->strBuffer, request)) {
        Reply(pConnection, REPLY_MALFORMED);
        return;
    }
    // Done with the connection before the request runs: what it starts may
    // open a dialog, whose event loop must not see this one again.
    pConnection->pNotifier->setEnabled(false);
    const std::string strReply = m_fnRequest ? m_fnRequest(request) : std::string();
    Reply(pConnection, strReply);
}

// Ends the connection as well: one request, one reply. pConnection is gone afterwards.
void CInstanceServer::Reply(Connection* pConnection, const std::string& strText)
{
    const std::string strWire = strText + '\0';
    // A few bytes into an empty socket buffer; a peer that left takes none.
    send(pConnection->fd, strWire.data(), strWire.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    Drop(pConnection);
}

// Frees pConnection, so a caller must not touch it again. A pointer no longer in the list is
// ignored without being read.
void CInstanceServer::Drop(Connection* pConnection)
{
    auto it = std::find_if(m_lstConnections.begin(), m_lstConnections.end(),
                           [pConnection](const std::unique_ptr<Connection>& p) { return p.get() == pConnection; });
    if (it == m_lstConnections.end())
        return;
    // The notifier may be the one whose signal runs now.
    pConnection->pNotifier->setEnabled(false);
    // Deleting it at once would destroy the sender in the middle of its own signal; disabling it
    // first stops it from watching a descriptor that is about to close.
    pConnection->pNotifier->deleteLater();
    close(pConnection->fd);
    m_lstConnections.erase(it);
}
