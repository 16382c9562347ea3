/*
 * Hands local paths and web or mail addresses to the desktop through QDesktopServices. Folders and
 * files share one helper, which checks the path on disk before building a file URL; addresses are
 * filtered by scheme instead.
 */
#include "platform/Shell.h"

#include <QtCore/QByteArray>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace Shell {

namespace {

bool OpenPath(const std::string& strPath, bool bFolder, std::string* pstrWhy)
{
    // Writes the reason only on failure; after a success the caller's string keeps its old
    // content.
    auto fail = [pstrWhy](const char* szWhy) {
        if (pstrWhy)
            *pstrWhy = szWhy;
        return false;
    };
    struct stat st;
    if (strPath.empty() || strPath[0] != '/')
        return fail("the path is not absolute");
    // stat follows symbolic links, so a link to a folder passes as a folder, and a dangling link
    // fails here.
    if (stat(strPath.c_str(), &st) != 0)
        return fail(std::strerror(errno));
    if (bFolder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
        return fail(bFolder ? "it is not a folder" : "it is not a file");
    // The bytes of the path go into the URL percent-encoded, exactly as the
    // file system has them.
    const QByteArray encoded = QByteArray::fromStdString(strPath).toPercentEncoding("/");
    if (!QDesktopServices::openUrl(QUrl::fromEncoded("file://" + encoded, QUrl::StrictMode)))
        return fail("no program of the desktop opens it (xdg-open from xdg-utils does)");
    return true;
}

} // namespace

bool OpenFolder(const std::string& strPath, std::string* pstrWhy)
{
    return OpenPath(strPath, true, pstrWhy);
}

bool OpenFile(const std::string& strPath, std::string* pstrWhy)
{
    return OpenPath(strPath, false, pstrWhy);
}

bool OpenUrl(const std::string& strUrl)
{
    const QUrl url(QString::fromStdString(strUrl), QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString strScheme = url.scheme().toLower();
    // Text without a scheme can parse as a valid relative URL, and its empty scheme is refused
    // here.
    if (strScheme != "http" && strScheme != "https" && strScheme != "mailto")
        return false;
    return QDesktopServices::openUrl(url);
}

} // namespace Shell
