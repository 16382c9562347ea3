#pragma once
// One sleevery per settings file. The first start takes an exclusive lock
// in a private runtime folder before anything else and listens on a local
// socket beside it; a later start that finds the lock taken hands its
// database and library options to the running one, which acts on them and
// raises its window, and ends. It never runs beside it.
//
// The runtime folder is $XDG_RUNTIME_DIR when it is the user's folder that
// no one else may enter, else /tmp/sleevery-UID (made with mode 0700, and
// used only while it is still so). Without such a folder the program runs
// on its own, without handover. Each side checks that the other is the
// same user (SO_PEERCRED) before it takes or sends a byte.

#include <QtCore/QObject>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

// What a later start asks of the running one. Paths are absolute.
struct InstanceRequest {
    std::vector<std::string> vecLibraries;  // --library, in order
    std::string strOpen;                    // --open
    std::string strNew;                     // --new
};

// The private runtime folder, made when missing; "" with strWhy when
// there is none that may be used.
std::string InstanceFolder(std::string& strWhy);
// The socket and the lock file of the settings file in use, in that
// folder; "" when there is none.
std::string InstanceSocketPath();
std::string InstanceLockPath();

// The exclusive lock (flock) of the settings file's instance, held as long
// as the object lives (and so until the process ends).
class CInstanceLock {
public:
    enum class Result { Taken, Held, NoFolder };
    CInstanceLock() = default;
    ~CInstanceLock();
    CInstanceLock(const CInstanceLock&) = delete;
    CInstanceLock& operator=(const CInstanceLock&) = delete;
    // Never waits: Held when another process holds it; NoFolder (strWhy
    // says why) when there is no private folder or the lock file cannot
    // be made.
    Result Take(std::string& strWhy);

private:
    int m_fd = -1;
};

enum class Handover {
    Done,        // the running program took the request; strAnswer is its reply
    NoAnswer,    // nobody listened in time, or no reply came
    NotOurs,     // the socket belongs to another user: nothing was sent
};
// Hands the request to the running instance, waiting up to nWaitMs for it
// to listen (it may have just taken the lock). strAnswer is "" when all
// was done, else one of the replies the server gives; a reply of another
// kind is never passed on, but replaced by a note that it was not
// understood.
Handover HandToRunningInstance(const InstanceRequest& request, std::string& strAnswer, int nWaitMs = 5000);

class CInstanceServer : public QObject {
    Q_OBJECT
public:
    // fnRequest runs on the GUI thread for each request and returns the
    // reply ("" or what could not be done).
    explicit CInstanceServer(std::function<std::string(const InstanceRequest&)> fnRequest,
                             QObject* pParent = nullptr);
    ~CInstanceServer() override;
    // Starts listening; false (with strError) when the socket cannot be
    // made. Only the holder of the instance lock may call it: a socket left
    // at the path is a dead program's and is replaced.
    bool Listen(std::string& strError);
    // Stops listening and removes the socket, if the file at the path is
    // still the one this server made (as the destructor does).
    void Close();

    // Connections kept open at once; the oldest goes for a new one.
    static constexpr std::size_t MAX_CONNECTIONS = 8;
    std::size_t Connections() const { return m_lstConnections.size(); }
    // Accept errors met so far (out of descriptors among them), for tests.
    std::uint64_t AcceptErrors() const { return m_nAcceptErrors; }

private:
    struct Connection;
    void OnAcceptReady();
    void OnReadable(Connection* pConnection);
    void Drop(Connection* pConnection);
    void Reply(Connection* pConnection, const std::string& strText);

    std::function<std::string(const InstanceRequest&)> m_fnRequest;
    std::string m_strPath;
    int m_fdListen = -1;
    std::uint64_t m_nInode = 0;  // of the socket file this server made
    QSocketNotifier* m_pAccept = nullptr;
    int m_nBackoffMs = 0;
    std::uint64_t m_nAcceptErrors = 0;
    std::list<std::unique_ptr<Connection>> m_lstConnections;  // oldest first
};

// What a running program may answer besides "" (all was done).
inline constexpr const char* INSTANCE_REPLY_SCANNING = "the library is being scanned; try again when it has finished";
// The replies a server gives: a client shows these and no others.
bool IsInstanceReply(const std::string& strReply);

// The wire form, for the tests: the options as NUL-terminated fields
// ("library", path, "open", path, "new", path), then an empty field.
std::string EncodeInstanceRequest(const InstanceRequest& request);
// Decodes one complete request; false for anything malformed.
bool DecodeInstanceRequest(const std::string& strWire, InstanceRequest& request);
