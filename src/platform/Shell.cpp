#include "platform/Shell.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include <sys/stat.h>

namespace Shell {

bool OpenFolder(const std::string& strPath)
{
    struct stat st;
    if (strPath.empty() || strPath[0] != '/' || stat(strPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    // The bytes of the path go into the URL percent-encoded, exactly as the
    // file system has them.
    const QByteArray encoded = QByteArray::fromStdString(strPath).toPercentEncoding("/");
    return QDesktopServices::openUrl(QUrl::fromEncoded("file://" + encoded, QUrl::StrictMode));
}

bool OpenUrl(const std::string& strUrl)
{
    const QUrl url(QString::fromStdString(strUrl), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString strScheme = url.scheme().toLower();
    if (strScheme != "http" && strScheme != "https" && strScheme != "mailto")
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace Shell
