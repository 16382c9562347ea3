/*
 * Tells the user where a sample file was installed, with a link to the folder when there is one to
 * open. SampleFileNote blanks the folder path unless it names an existing directory. That blank
 * then makes SampleFileNoteText pick the unlinked wording and the label use plain text, so both
 * tests for an empty path must agree.
 */
#include "dialogs/SampleFileNote.h"

#include "platform/InstallPaths.h"
#include "platform/Shell.h"

#include <QtWidgets/QLabel>

#include <sys/stat.h>

QString SampleFileNoteText(const std::string& strFolder, const char* szFile)
{
    const QString strFile = QString::fromUtf8(szFile);
    if (strFolder.empty())
        return QStringLiteral("Note that there is a sample file in the Documents installation folder called \"%1\".")
            .arg(strFile);
    const QString strShown = QString::fromLocal8Bit(strFolder.c_str());
    const QByteArray url = "file://" + QByteArray::fromStdString(strFolder).toPercentEncoding("/");
    // One arg() call fills the three markers in a single pass; chained calls would take the %20 of
    // an encoded path for a marker.
    return QStringLiteral("Note that there is a sample file in the Documents installation folder "
                          "(<a href=\"%1\">%2</a>) called \"%3\".")
        .arg(QString::fromLatin1(url), strShown.toHtmlEscaped(), strFile.toHtmlEscaped());
}

QLabel* SampleFileNote(QWidget* pParent, const char* szFile)
{
    std::string strFolder = InstallPaths::DataFolder();
    struct stat st;
    if (strFolder.empty() || stat(strFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        strFolder.clear();
    auto* pLabel = new QLabel(SampleFileNoteText(strFolder, szFile), pParent);
    pLabel->setWordWrap(true);
    pLabel->setTextFormat(strFolder.empty() ? Qt::PlainText : Qt::RichText);
    pLabel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With this off, a click emits linkActivated, which the lambda below handles.
    pLabel->setOpenExternalLinks(false);
    // The folder goes to the shell as the bytes it has on disk, not
    // through the label's text.
    QObject::connect(pLabel, &QLabel::linkActivated, pLabel, [strFolder] { Shell::OpenFolder(strFolder); });
    return pLabel;
}
