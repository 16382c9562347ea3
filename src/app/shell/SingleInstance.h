#pragma once
// One sleevery per settings file. The first start listens on a local
// socket in $XDG_RUNTIME_DIR (else the cache folder); a later start hands
// its database and library options to it, which acts on them and raises
// its window, and ends.

#include <QtCore/QObject>

#include <functional>
#include <string>
#include <vector>

class QLocalServer;

// What a later start asks of the running one. Paths are absolute.
struct InstanceRequest {
    std::vector<std::string> vecLibraries;  // --library, in order
    std::string strOpen;                    // --open
    std::string strNew;                     // --new
};

// The socket of the settings file in use.
std::string InstanceSocketPath();

// Hands the request to a running instance. True when one took it;
// strAnswer is its reply ("" when all was done).
bool HandToRunningInstance(const InstanceRequest& request, std::string& strAnswer);

class CInstanceServer : public QObject {
    Q_OBJECT
public:
    // fnRequest runs on the GUI thread for each request and returns the
    // reply ("" or what could not be done).
    explicit CInstanceServer(std::function<std::string(const InstanceRequest&)> fnRequest,
                             QObject* pParent = nullptr);
    ~CInstanceServer() override;
    // Starts listening; false (with strError) when the socket cannot be made.
    bool Listen(std::string& strError);
    // Stops listening and removes the socket (as the destructor does).
    void Close();

private:
    void OnConnection();

    std::function<std::string(const InstanceRequest&)> m_fnRequest;
    QLocalServer* m_pServer = nullptr;
};

// The wire form, for the tests: the options as NUL-terminated fields
// ("library", path, "open", path, "new", path), then an empty field.
std::string EncodeInstanceRequest(const InstanceRequest& request);
// Decodes one complete request; false for anything malformed.
bool DecodeInstanceRequest(const std::string& strWire, InstanceRequest& request);
