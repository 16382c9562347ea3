#pragma once
// Records the file URLs handed to the desktop instead of opening them.
// Targets that use it list this header among their sources (for moc).

#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include <vector>

class UrlCatcher : public QObject {
    Q_OBJECT
public:
    UrlCatcher() { QDesktopServices::setUrlHandler("file", this, "Open"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler("file"); }
    std::vector<QUrl> m_vecUrls;
public slots:
    void Open(const QUrl& url) { m_vecUrls.push_back(url); }
};
