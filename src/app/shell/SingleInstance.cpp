/*
 * Passes the options of a later start over a local socket to the program already running on the
 * same settings file. HandToRunningInstance sends the encoded request and waits for a reply ending
 * in NUL. CInstanceServer gathers the bytes of each connection until Complete finds the closing
 * empty field, decodes them and answers with the text m_fnRequest returns. Both sides meet because
 * InstanceSocketPath derives the same name from the same settings path. Try HandToRunningInstance
 * before Listen, which removes any socket already at that path.
 */
#include "app/shell/SingleInstance.h"

#include "platform/Registry.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtNetwork/QLocalServer>
#include <QtNetwork/QLocalSocket>

namespace {

// A request is a few paths; anything longer is no request of ours.
constexpr std::size_t MAX_REQUEST = 64 * 1024;
// The client allows this long for each wait for more bytes, while the server allows it for the
// whole connection, counted from when it is taken up.
constexpr int CLIENT_TIMEOUT_MS = 10000;

// Both starts must arrive at the same folder to find each other. A runtime folder that is unset or
// not a directory gives way to the cache folder, which is created if needed.
QString SocketFolder()
{
    const QString strRuntime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!strRuntime.isEmpty() && QFileInfo(strRuntime).isDir())
        return strRuntime;
    const QString strCache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                             QStringLiteral("/sleevery");
    QDir().mkpath(strCache);
    return strCache;
}

// Whether strWire holds a whole request: fields end at NUL, the request at
// an empty field.
bool Complete(const std::string& strWire)
{
    // For "open", NUL, "/a", NUL, NUL the search starts at 0, 5 and 8; at 8 it finds the NUL at
    // once, so the request is whole. Without that last byte the loop runs out and more is awaited.
    std::size_t nStart = 0;
    while (nStart < strWire.size()) {
        const std::size_t nEnd = strWire.find('\0', nStart);
        if (nEnd == std::string::npos)
            return false;
        // An empty value stops the search here as well; DecodeInstanceRequest then rejects it.
        if (nEnd == nStart)
            return true;
        nStart = nEnd + 1;
    }
    return false;
}

} // namespace

std::string InstanceSocketPath()
{
    // The settings file names the instance: another settings file is
    // another user's (or test's) program.
    const QByteArray baHash =
        QCryptographicHash::hash(QByteArray::fromStdString(Registry::FilePath()), QCryptographicHash::Sha1).toHex();
    // Sixteen hex digits are 64 bits of the hash, enough to tell settings files apart while
    // keeping the path short, as the system limits a socket path to roughly a hundred bytes.
    return (SocketFolder() + QStringLiteral("/sleevery-") + QString::fromLatin1(baHash.left(16)) +
            QStringLiteral(".socket"))
        .toLocal8Bit()
        .toStdString();
}

// Empty options are left out, because an empty field would end the request early. A request with
// no options is a single NUL, which decodes successfully.
std::string EncodeInstanceRequest(const InstanceRequest& request)
{
    std::string strWire;
    auto field = [&](const char* szName, const std::string& strValue) {
        strWire += szName;
        // Appended as a character: the string literal "\0" would add nothing.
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

// The result is reset first, but a failure further on can leave it partly filled, so use it only
// when true is returned.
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
        // The empty field must be the last byte; anything after it makes the request malformed.
        if (strName.empty())
            return nAt == strWire.size();
        // Only absolute paths: the running program has another working
        // folder than the one that asks.
        if (!next(strValue) || strValue.empty() || strValue.front() != '/')
            return false;
        // Libraries may repeat and keep their order. A second open or new fails its empty() test
        // and ends in the final else, like an unknown name.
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

bool HandToRunningInstance(const InstanceRequest& request, std::string& strAnswer)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromLocal8Bit(InstanceSocketPath().c_str()));
    if (!socket.waitForConnected(1000))
        return false;
    const std::string strWire = EncodeInstanceRequest(request);
    socket.write(strWire.data(), static_cast<qint64>(strWire.size()));
    std::string strReply;
    bool bReplied = false;
    // The reply may come in pieces, so reading goes on until its NUL, the size limit, a timeout or
    // a disconnect.
    while (!bReplied && socket.waitForReadyRead(CLIENT_TIMEOUT_MS)) {
        const QByteArray ba = socket.readAll();
        strReply.append(ba.constData(), static_cast<std::size_t>(ba.size()));
        bReplied = strReply.find('\0') != std::string::npos || strReply.size() > MAX_REQUEST;
    }
    if (!bReplied) {
        // Still returns true: something accepted the connection, so the caller must not start as a
        // second instance and take over the socket.
        strAnswer = "the running sleevery did not answer";
        return true;
    }
    strAnswer = strReply.substr(0, strReply.find('\0'));
    return true;
}

CInstanceServer::CInstanceServer(std::function<std::string(const InstanceRequest&)> fnRequest, QObject* pParent)
    : QObject(pParent), m_fnRequest(std::move(fnRequest)), m_pServer(new QLocalServer(this))
{
    // Only this user may talk to the program.
    m_pServer->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_pServer, &QLocalServer::newConnection, this, &CInstanceServer::OnConnection);
}

CInstanceServer::~CInstanceServer() = default;

// Needed before an exit that skips destructors, so that the socket file does not stay behind.
void CInstanceServer::Close()
{
    m_pServer->close();
}

bool CInstanceServer::Listen(std::string& strError)
{
    const QString strPath = QString::fromLocal8Bit(InstanceSocketPath().c_str());
    // No one answered on it: a socket left by a program that crashed.
    QLocalServer::removeServer(strPath);
    if (m_pServer->listen(strPath))
        return true;
    strError = m_pServer->errorString().toStdString();
    return false;
}

void CInstanceServer::OnConnection()
{
    // One signal can stand for several waiting connections, so all of them are taken.
    while (QLocalSocket* pSocket = m_pServer->nextPendingConnection()) {
        connect(pSocket, &QLocalSocket::disconnected, pSocket, &QObject::deleteLater);
        // Shared by the copies of the read handler, so the bytes survive from one readyRead to the
        // next.
        auto pBuffer = std::make_shared<std::string>();
        auto reply = [pSocket](const std::string& strText) {
            pSocket->write(strText.data(), static_cast<qint64>(strText.size()));
            // Sends the literal's own terminating NUL, the end mark the client looks for; an empty
            // reply is this one byte.
            pSocket->write("", 1);
            pSocket->flush();
            pSocket->disconnectFromServer();
        };
        // A peer that never finishes its request is let go.
        QTimer::singleShot(CLIENT_TIMEOUT_MS, pSocket, [pSocket] { pSocket->abort(); });
        connect(pSocket, &QLocalSocket::readyRead, pSocket, [this, pSocket, pBuffer, reply] {
            const QByteArray ba = pSocket->readAll();
            pBuffer->append(ba.constData(), static_cast<std::size_t>(ba.size()));
            // Tested before Complete, so an unfinished request cannot grow without end. Exactly
            // 65536 bytes still pass.
            if (pBuffer->size() > MAX_REQUEST) {
                reply("the request is too long");
                return;
            }
            if (!Complete(*pBuffer))
                return;
            InstanceRequest request;
            if (!DecodeInstanceRequest(*pBuffer, request)) {
                reply("the request is malformed");
                return;
            }
            // Emptied before the handler runs, so bytes that arrive later cannot make the same
            // request run twice.
            pBuffer->clear();
            reply(m_fnRequest ? m_fnRequest(request) : std::string());
        });
    }
}
