/*
 * Passwords live in a map for the life of the process and, when a session bus address is set, in
 * the desktop's keychain as well. KeepSecret fills the map before it tries the keychain, so a
 * password whose keychain write fails can still be found until exit. FindSecret asks the map first
 * and copies a keychain hit into it. QtKeychain's jobs are asynchronous; RunJob makes each a
 * blocking call by spinning a local event loop.
 */
#include "app/shell/Secrets.h"

#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <qt6keychain/keychain.h>

#include <cstdlib>
#include <map>

namespace {

const QString kService = QStringLiteral("sleevery");

std::map<std::string, std::string>& SessionSecrets()
{
    static std::map<std::string, std::string> s_map;
    return s_map;
}

// The secret service answers on the session bus; without one there is
// nothing to ask.
bool HaveSecretService()
{
    const char* sz = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return sz && *sz;
}

// Runs a job to its end; false on an error or after 10 s without an answer.
bool RunJob(QKeychain::Job& job)
{
    QEventLoop loop;
    bool bDone = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        bDone = true;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    job.start();
    // A job may finish inside start(). A quit() sent before exec() has no effect, so entering the
    // loop then would wait out the whole timeout.
    if (!bDone)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return bDone && job.error() == QKeychain::NoError;
}

} // namespace

SecretPlace KeepSecret(const std::string& strKey, const std::string& strPassword)
{
    const QString qstrKey = QString::fromStdString(strKey);
    if (strPassword.empty()) {
        SessionSecrets().erase(strKey);
        if (HaveSecretService()) {
            QKeychain::DeletePasswordJob job(kService);
            // The job is a local object, so QtKeychain must not delete it when it finishes.
            job.setAutoDelete(false);
            job.setKey(qstrKey);
            RunJob(job);
        }
        return SecretPlace::Lasting;
    }
    SessionSecrets()[strKey] = strPassword;
    if (!HaveSecretService())
        return SecretPlace::Session;
    QKeychain::WritePasswordJob job(kService);
    job.setAutoDelete(false);
    // No plain-text storage in place of a keychain: the job fails instead and the caller is told
    // Session.
    job.setInsecureFallback(false);
    job.setKey(qstrKey);
    job.setTextData(QString::fromStdString(strPassword));
    return RunJob(job) ? SecretPlace::Lasting : SecretPlace::Session;
}

std::string FindSecret(const std::string& strKey)
{
    if (auto it = SessionSecrets().find(strKey); it != SessionSecrets().end())
        return it->second;
    if (!HaveSecretService())
        return {};
    QKeychain::ReadPasswordJob job(kService);
    job.setAutoDelete(false);
    job.setKey(QString::fromStdString(strKey));
    if (!RunJob(job))
        return {};
    std::string str = job.textData().toStdString();
    // Later lookups of this key need no job.
    SessionSecrets()[strKey] = str;
    return str;
}
