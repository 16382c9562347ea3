#include "platform/Shell.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace Shell {

bool OpenFolder(const std::string& strPath)
{
    // Bytes as the file system has them, not re-encoded.
    const QString strLocal = QFile::decodeName(QByteArray::fromStdString(strPath));
    const QFileInfo info(strLocal);
    if (strPath.empty() || !info.isDir())
        return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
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
