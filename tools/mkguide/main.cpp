// sleevery-mkguide: the user guide as one HTML page, from its Markdown.
//   sleevery-mkguide docs/user-guide.md OUT.html
// Pictures keep their relative paths; the page is installed beside them.

#include <QtCore/QFile>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: sleevery-mkguide GUIDE.md OUT.html\n", stderr);
        return 2;
    }
    // Fonts need an application, not a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "sleevery-mkguide: cannot read %s\n", argv[1]);
        return 1;
    }
    QTextDocument doc;
    doc.setMarkdown(QString::fromUtf8(in.readAll()), QTextDocument::MarkdownDialectGitHub);
    doc.setMetaInformation(QTextDocument::DocumentTitle, QStringLiteral("Sleevery 2.0 user guide"));
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(doc.toHtml().toUtf8()) < 0) {
        std::fprintf(stderr, "sleevery-mkguide: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
