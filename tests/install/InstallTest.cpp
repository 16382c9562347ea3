// The build installed as a package build installs it (DESTDIR staging,
// prefix /usr): the files that land, the launcher entry and metainfo as the
// desktop's own validators see them, the man pages against --help, the
// installed copy started from another folder, and the Debian package.

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QXmlStreamReader>
#include <QtGui/QImage>

#include <set>
#include <string>
#include <vector>

namespace {

// nExit stays -1 when the program could not be started and is set to -1 when it crashed, so a test
// for 0 covers those cases too. After a failed start strErr holds the reason instead of the
// program's own output, which is why the assertions print it.
struct Ran {
    int nExit = -1;
    QString strOut;
    QString strErr;
};

// Runs a program to its end (at most two minutes) in strDir with extra
// environment values.
Ran RunProgram(const QString& strProgram, const QStringList& lstArgs, const QString& strDir = {},
               const QStringList& lstEnv = {})
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each pair is cut at its first '=' only, so a value may hold further ones: "A=b=c" sets A to
    // "b=c". An inserted name replaces the value inherited from the system environment.
    for (const QString& strPair : lstEnv)
        env.insert(strPair.section('=', 0, 0), strPair.section('=', 1));
    process.setProcessEnvironment(env);
    // Without a folder the program runs in the test's own working directory.
    if (!strDir.isEmpty())
        process.setWorkingDirectory(strDir);
    process.start(strProgram, lstArgs);
    Ran run;
    // A program that is missing or not executable ends here, with nExit still -1 and the message
    // in strErr for the caller's assertion to show.
    if (!process.waitForStarted(10000)) {
        run.strErr = strProgram + ": " + process.errorString();
        return run;
    }
    process.waitForFinished(120000);
    // exitCode() means something only after a normal exit, so a crash is turned into -1 and cannot
    // pass for success.
    run.nExit = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.strOut = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.strErr = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

// An unreadable file gives the same empty array as an empty one. Where that difference matters the
// caller has to check for it, as the man page test does before it looks for sections.
QByteArray ReadAll(const QString& strPath)
{
    QFile file(strPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every file under strRoot, as paths relative to it.
std::set<QString> FilesUnder(const QString& strRoot)
{
    std::set<QString> setFiles;
    const QDir root(strRoot);
    // Hidden lets stray dot files show up in the comparison too. Folders themselves are not
    // listed, so an empty folder goes unnoticed.
    QDirIterator it(strRoot, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        setFiles.insert(root.relativeFilePath(it.next()));
    return setFiles;
}

// Shared by the list of expected files and the check of the pictures' real sizes: a size added
// here needs an installed icon of exactly that many pixels.
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// What `cmake --install` puts under the prefix, and nothing else.
std::set<QString> ExpectedFiles()
{
    // Paths are relative to the prefix, the form that FilesUnder returns and that the package
    // listing is cut down to. Both tests compare whole sets, so a file newly installed must be
    // added here, and a file dropped must be taken out, or both fail.
    std::set<QString> setFiles = {
        "bin/sleevery",
        "bin/sleevery-db",
        "bin/sleevery-mklibrary",
        "lib/sleevery/libsleevery2.so",
        "share/applications/sleevery.desktop",
        "share/metainfo/sleevery.metainfo.xml",
        "share/icons/hicolor/scalable/apps/sleevery.svg",
        "share/man/man1/sleevery.1",
        "share/man/man1/sleevery-db.1",
        "share/sleevery/Sample Names.txt",
        "share/sleevery/Sample Exclusions.txt",
        "share/doc/sleevery/user-guide.html",
    };
    for (const char* szPicture : {"overview.png", "details.png", "log.png", "details-compilation.png", "first-start.png"})
        setFiles.insert(QStringLiteral("share/doc/sleevery/screenshots/") + szPicture);
    // The single argument fills both places of %1: 16 gives
    // share/icons/hicolor/16x16/apps/sleevery.png.
    for (int nSize : kIconSizes)
        setFiles.insert(QStringLiteral("share/icons/hicolor/%1x%1/apps/sleevery.png").arg(nSize));
    return setFiles;
}

// GoogleTest makes a new fixture object for each test, so each one runs its own install into its
// own temporary folder and may write there without disturbing the others. The folder goes away
// with m_dir when the object is destroyed.
class InstallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strStage = m_dir.filePath("stage");
        m_strPrefix = m_strStage + "/usr";
        // DESTDIR is put in front of the prefix while copying, so the files land in stage/usr
        // although the install itself is told /usr. This is how a package build stages its tree.
        const Ran run = RunProgram(SLEEVERY_CMAKE, {"--install", SLEEVERY_BUILD_DIR, "--prefix", "/usr"}, {},
                                   {"DESTDIR=" + m_strStage});
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // complete staged tree.
        ASSERT_EQ(run.nExit, 0) << run.strOut.toStdString() << run.strErr.toStdString();
    }

    QString Installed(const QString& strPath) const { return m_strPrefix + "/" + strPath; }

    // A private settings, data and cache folder for a run of the installed
    // programs, and no display.
    QStringList PrivateEnv() const
    {
        // The folders lie under m_dir, so runs within one test share their settings (a
        // registration made by one is seen by the next), while the user's own settings and those
        // of other tests stay out of reach.
        return {"SLEEVERY_CONFIG_DIR=" + m_dir.filePath("config"), "SLEEVERY_DATA_DIR=" + m_dir.filePath("data"),
                "XDG_CONFIG_HOME=" + m_dir.filePath("xdg-config"), "XDG_DATA_HOME=" + m_dir.filePath("xdg-data"),
                "XDG_CACHE_HOME=" + m_dir.filePath("xdg-cache"), "QT_QPA_PLATFORM=offscreen"};
    }

    QTemporaryDir m_dir;
    // m_strStage is the DESTDIR root, m_strPrefix the usr folder in it; Installed() builds on the
    // latter.
    QString m_strStage;
    QString m_strPrefix;
};

} // namespace

TEST_F(InstallTest, StagedTreeHoldsTheProgramsThePlugInAndTheDesktopFiles)
{
    const std::set<QString> setFiles = FilesUnder(m_strPrefix);
    EXPECT_EQ(setFiles, ExpectedFiles());
    // The prefix lies inside the stage, so its files are a subset of the stage's. Equal counts
    // therefore mean that no file lies beside usr.
    EXPECT_EQ(FilesUnder(m_strStage).size(), setFiles.size()) << "nothing lands outside the prefix";

    for (const char* szProgram : {"bin/sleevery", "bin/sleevery-db", "bin/sleevery-mklibrary"})
        EXPECT_TRUE(QFileInfo(Installed(szProgram)).isExecutable()) << szProgram;
    // No file of the installed copy names the build folder (an RPATH into
    // it, a path baked in at build time).
    for (const QString& strFile : setFiles) {
        // The bytes are searched raw, so programs, the library, pictures and text files go through
        // the same check. The copy is not const because a sanitizer build edits it before the
        // search.
        QByteArray data = ReadAll(Installed(strFile));
#ifdef SLEEVERY_SANITIZED
        // Sanitizer builds name each instrumented source in the code for
        // their reports, the generated ones under the build folder's src/
        // among them; every other mention still counts.
        data.replace(SLEEVERY_BUILD_DIR "/src", "");
#endif
        EXPECT_FALSE(data.contains(SLEEVERY_BUILD_DIR)) << strFile.toStdString();
    }

    for (int nSize : kIconSizes) {
        // QImage is null for a missing file as well as for one it cannot decode; the assertion
        // stops there, before size and alpha are asked of an empty picture.
        const QImage icon(Installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/sleevery.png").arg(nSize)));
        ASSERT_FALSE(icon.isNull()) << nSize;
        EXPECT_EQ(icon.size(), QSize(nSize, nSize));
        EXPECT_TRUE(icon.hasAlphaChannel()) << nSize;
    }
    // Reading stops at the root element. This shows that the file begins as XML with an svg root,
    // not that the drawing in it is valid.
    QXmlStreamReader svg(ReadAll(Installed("share/icons/hicolor/scalable/apps/sleevery.svg")));
    ASSERT_TRUE(svg.readNextStartElement()) << svg.errorString().toStdString();
    EXPECT_EQ(svg.name(), QStringLiteral("svg"));
}

TEST_F(InstallTest, DesktopEntryAndMetainfoPassTheValidators)
{
    const QString strDesktop = Installed("share/applications/sleevery.desktop");
    const QString strMetainfo = Installed("share/metainfo/sleevery.metainfo.xml");
    // A missing validator fails the test instead of skipping it, unlike the package test, which
    // skips on systems without the Debian tools.
    for (const char* szTool : {"desktop-file-validate", "appstreamcli"})
        ASSERT_FALSE(QStandardPaths::findExecutable(szTool).isEmpty())
            << szTool << " is missing: scripts/install-deps installs it";

    Ran run = RunProgram("desktop-file-validate", {strDesktop});
    EXPECT_EQ(run.nExit, 0) << run.strOut.toStdString() << run.strErr.toStdString();
    // The validator can print hints and still exit with 0, so the output has to be empty as well.
    EXPECT_TRUE(run.strOut.trimmed().isEmpty()) << "no hints either: " << run.strOut.toStdString();
    // --no-net keeps the result independent of the network, as the addresses in the file are not
    // fetched; --pedantic brings up the finer remarks too.
    run = RunProgram("appstreamcli", {"validate", "--no-net", "--pedantic", strMetainfo});
    EXPECT_EQ(run.nExit, 0) << run.strOut.toStdString() << run.strErr.toStdString();

    const QString strEntry = QString::fromUtf8(ReadAll(strDesktop));
    // The newline in each string pins the end of the value: "Exec=sleevery" followed by an
    // argument would not match.
    for (const char* szLine : {"Exec=sleevery\n", "Icon=sleevery\n", "Categories=AudioVideo;Audio;Player;\n"})
        EXPECT_TRUE(strEntry.contains(szLine)) << szLine;

    // The metainfo names the launcher entry and, when the build was given a
    // home page, that page and screenshots that are pictures of
    // docs/screenshots.
    QXmlStreamReader xml(ReadAll(strMetainfo));
    QString strLaunchable;
    QString strHomepage;
    QStringList lstScreenshots;
    // The loop ends on Invalid after a parse error and through atEnd() after the end of the
    // document. readElementText() leaves the reader on the element's end tag, so the next
    // readNext() goes on from there. Of several url or launchable elements the last one counts,
    // while image elements are collected.
    while (xml.readNext() != QXmlStreamReader::Invalid && !xml.atEnd()) {
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QStringLiteral("launchable"))
            strLaunchable = xml.readElementText();
        else if (xml.name() == QStringLiteral("image"))
            lstScreenshots << xml.readElementText();
        else if (xml.name() == QStringLiteral("url"))
            strHomepage = xml.readElementText();
    }
    // A parse error would leave the values half collected, so it has to be ruled out before they
    // are compared. It also covers an element nested in one of the three, which readElementText()
    // reports as an error.
    ASSERT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(strLaunchable, "sleevery.desktop");
    // Either both are there or neither is: a home page without screenshots fails just as
    // screenshots without a home page do.
    EXPECT_EQ(strHomepage.isEmpty(), lstScreenshots.isEmpty()) << strHomepage.toStdString();
    EXPECT_FALSE(strHomepage.contains("example.com")) << "a placeholder address is no home page";
    for (const QString& strUrl : lstScreenshots) {
        EXPECT_TRUE(strUrl.startsWith("https://")) << strUrl.toStdString();
        // The part after the last slash is the file name, so an address ending in /shots/log.png
        // is looked up as docs/screenshots/log.png in the source tree.
        const QString strName = strUrl.section('/', -1);
        EXPECT_TRUE(QFile::exists(QStringLiteral(SLEEVERY_SOURCE_DIR "/docs/screenshots/") + strName))
            << strName.toStdString();
    }
}

// Every option that --help names is in the man page, and the pages have
// their examples and files.
TEST_F(InstallTest, ManPagesDescribeWhatHelpSays)
{
    // Each entry of vecHelps is one argument list that prints a help text. sleevery-db has one for
    // the program and one for each of the listed commands, and all of them are held against the
    // same page.
    struct Page {
        const char* szPage;
        const char* szProgram;
        std::vector<QStringList> vecHelps;
    };
    const Page aPages[] = {
        {"sleevery.1", "bin/sleevery", {{"--help"}}},
        {"sleevery-db.1", "bin/sleevery-db",
         {{"--help"}, {"build", "--help"}, {"dump", "--help"}, {"set", "--help"}, {"export", "--help"},
          {"scan", "--help"}}},
    };
    // The lookbehind refuses dashes that follow a word character or another dash, so "a--b" and a
    // ruler of dashes give no option. The match ends at the first character that is neither a
    // small letter nor a dash: "--out=FILE" gives "--out".
    const QRegularExpression reOption(QStringLiteral("(?<![\\w-])--[a-z][a-z-]*"));
    for (const Page& page : aPages) {
        const QString strMan = QString::fromUtf8(ReadAll(Installed(QStringLiteral("share/man/man1/") + page.szPage)));
        ASSERT_FALSE(strMan.isEmpty()) << page.szPage;
        // Man pages write a plain dash as "\-", so "\-\-help" has to become "--help" before
        // options can be found. The section headings are looked up in the untouched text.
        QString strPlain = strMan;
        strPlain.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        for (const char* szSection : {".SH NAME", ".SH SYNOPSIS", ".SH EXAMPLES", ".SH FILES", ".SH SEE ALSO"})
            EXPECT_TRUE(strMan.contains(szSection)) << page.szPage << ": " << szSection;
        // Counts mentions, not different options, over all help texts of the page. Had the pattern
        // or the help output gone wrong, the loop below would check nothing and pass; asking for
        // at least six mentions prevents that.
        int nOptions = 0;
        for (const QStringList& lstArgs : page.vecHelps) {
            const Ran run = RunProgram(Installed(page.szProgram), lstArgs, {}, PrivateEnv());
            ASSERT_EQ(run.nExit, 0) << lstArgs.join(' ').toStdString() << run.strErr.toStdString();
            for (const QRegularExpressionMatch& m : reOption.globalMatch(run.strOut)) {
                ++nOptions;
                // The name has to stand alone in the page. Without the lookahead "--list" would
                // count as described where only "--listing" is, and without the lookbehind a
                // longer run of dashes would do.
                const QRegularExpression reInPage("(?<![\\w-])" + QRegularExpression::escape(m.captured()) + "(?![\\w-])");
                EXPECT_TRUE(strPlain.contains(reInPage))
                    << page.szPage << " lacks " << m.captured().toStdString() << " of "
                    << lstArgs.join(' ').toStdString();
            }
        }
        EXPECT_GT(nOptions, 5) << page.szPage;
        // Rendering is checked only where man is installed. The fixed width keeps the result
        // independent of the terminal, and cat as pager keeps man from waiting for a key.
        if (!QStandardPaths::findExecutable("man").isEmpty()) {
            const Ran run = RunProgram("man", {"--warnings", "-l", "-E", "UTF-8", Installed(QStringLiteral("share/man/man1/") + page.szPage)}, {},
                                       {"MANPAGER=cat", "MANWIDTH=80"});
            EXPECT_EQ(run.nExit, 0) << run.strErr.toStdString();
            // Formatting warnings arrive on stderr and need not change the exit code, so stderr
            // must be empty too.
            EXPECT_TRUE(run.strErr.trimmed().isEmpty()) << page.szPage << ": " << run.strErr.toStdString();
        }
    }
}

// The installed copy, started from a folder of its own with relative
// paths, registers and loads its own plug-in (also over a registration of
// the build's copy), builds a database and takes a screenshot; no library
// of the build folder is loaded.
TEST_F(InstallTest, InstalledCopyRunsFromAnyFolder)
{
    const QString strWork = m_dir.filePath("work");
    ASSERT_TRUE(QDir().mkpath(strWork));
    // The relative "music" is created in strWork. The later run with --library music finds it
    // because it is started in the same folder.
    Ran run = RunProgram(Installed("bin/sleevery-mklibrary"), {"music", "--albums", "3", "--no-damaged"}, strWork);
    ASSERT_EQ(run.nExit, 0) << run.strErr.toStdString();

    // The build's own copy registers first, into the same private settings folder, so the
    // installed copy meets a registration that points elsewhere.
    run = RunProgram(SLEEVERY_BUILD_DIR "/bin/sleevery", {"--register"}, strWork, PrivateEnv());
    ASSERT_EQ(run.nExit, 0) << run.strErr.toStdString();
    const QString strRegistry = m_dir.filePath("config/registry.reg");
    // Confirms the starting state. If the registry did not name the build's plug-in now, its
    // absence after the next run would prove nothing.
    ASSERT_TRUE(ReadAll(strRegistry).contains(SLEEVERY_BUILD_DIR "/lib/sleevery/libsleevery2.so"));

    // LD_DEBUG=files makes the dynamic loader write its trace to stderr, where it ends up in
    // run.strErr for the checks at the end.
    run = RunProgram(Installed("bin/sleevery"), {"--library", "music", "--new", "albums.sl2", "--screenshot", "shot.png"},
                     strWork, PrivateEnv() << "LD_DEBUG=files");
    ASSERT_EQ(run.nExit, 0) << run.strErr.toStdString();
    EXPECT_TRUE(QFile::exists(strWork + "/albums.sl2"));
    const QImage shot(strWork + "/shot.png");
    EXPECT_FALSE(shot.isNull());

    const QByteArray baRegistry = ReadAll(strRegistry);
    // The expected path is the staged one, not /usr/lib: the installed copy has to register the
    // plug-in from where it really lies, in place of the build's entry.
    EXPECT_TRUE(baRegistry.contains(("@=\"" + Installed("lib/sleevery/libsleevery2.so") + "\"").toUtf8()))
        << baRegistry.toStdString();
    EXPECT_FALSE(baRegistry.contains(SLEEVERY_BUILD_DIR));
    // The dynamic loader's trace names every library file it opened.
    EXPECT_TRUE(run.strErr.contains("file=" + Installed("lib/sleevery/libsleevery2.so")));
    // Covers the whole stderr text, so any library taken from the build folder, not just the
    // plug-in, fails the test.
    EXPECT_FALSE(run.strErr.contains(SLEEVERY_BUILD_DIR));
}

// The installed sample exclusions file works as the build reads it: each
// of its pairs leaves out the albums it describes, and nothing else.
TEST_F(InstallTest, SampleExclusionsFileExcludesItsAlbums)
{
    // bKept tells whether the album should survive the build with the exclusions file.
    struct Album {
        const char* szArtist;
        const char* szAlbum;
        bool bKept;
    };
    // The two kept albums share their artists with excluded ones: "Harbour Songs" with "Live at
    // the Pier", "Second Sight" with "Harrowdene". An exclusion that went by the artist alone
    // would drop them and fail the test.
    const Album aAlbums[] = {
        {"Tobin Marrowby", "First Light", false}, {"Tobin Marrowby", "Second Light", false},
        {"Ann Other", "Harrowdene", false},       {"The Quillers", "Live at the Pier", false},
        {"The Quillers", "Harbour Songs", true},  {"Ann Other", "Second Sight", true},
        {"Bob Pine", "", false},
    };
    QByteArray baListing = "path\tartist\talbum\ttrack\ttype\tduration\n";
    int nFile = 0;
    // nFile runs on over all albums and keeps the paths unique: the second album's first track is
    // /m/3/1.mp3. %2 serves as both file name and track number. Artist and album go in with one
    // call, so a percent sign in the first could not be taken for a placeholder of the second.
    for (const Album& album : aAlbums)
        for (int nTrack = 1; nTrack <= 2; ++nTrack)
            baListing += QStringLiteral("/m/%1/%2.mp3\t%3\t%4\t%2\tMP3\t200\n")
                             .arg(++nFile)
                             .arg(nTrack)
                             .arg(album.szArtist, album.szAlbum)
                             .toUtf8();
    const QString strListing = m_dir.filePath("listing.tsv");
    QFile listing(strListing);
    ASSERT_TRUE(listing.open(QIODevice::WriteOnly));
    listing.write(baListing);
    // Closing writes out what is still buffered, which must happen before another process reads
    // the file.
    listing.close();

    const QString strDb = m_dir.filePath("sample.sl2");
    Ran run = RunProgram(Installed("bin/sleevery-db"),
                         {"build", "--listing", strListing, "--out", strDb, "--exclusions",
                          Installed("share/sleevery/Sample Exclusions.txt")},
                         {}, PrivateEnv());
    ASSERT_EQ(run.nExit, 0) << run.strOut.toStdString() << run.strErr.toStdString();
    // Five rows are marked as not kept, the one with the empty album name among them.
    EXPECT_TRUE(run.strOut.contains("Albums excluded - 5 out of 7")) << run.strOut.toStdString();

    run = RunProgram(Installed("bin/sleevery-db"), {"export", strDb, "--listing", strListing}, {}, PrivateEnv());
    ASSERT_EQ(run.nExit, 0) << run.strErr.toStdString();
    for (const Album& album : aAlbums) {
        // Each string contains the empty one, so this row would fail the test below whatever the
        // export held. The excluded count and the line count cover it instead.
        if (!*album.szAlbum)
            continue;
        EXPECT_EQ(run.strOut.contains(QString::fromUtf8(album.szAlbum)), album.bKept) << album.szAlbum;
    }
    // One line for each of the two kept albums. An extra line would give away an album that has no
    // name to search for.
    EXPECT_EQ(run.strOut.count('\n'), 2) << run.strOut.toStdString();
}

// `make package`'s generator: a .deb of the installed tree whose
// dependencies are runtime packages, never -dev ones.
TEST(Package, DebHoldsTheTreeAndDependsOnRuntimePackagesOnly)
{
    // Both tools have to be there. The test needs no staged install and so does not use the
    // fixture.
    if (QStandardPaths::findExecutable("dpkg-deb").isEmpty() || QStandardPaths::findExecutable("dpkg-shlibdeps").isEmpty())
        GTEST_SKIP() << "not a Debian system";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Ran run = RunProgram(SLEEVERY_CPACK, {"--config", SLEEVERY_BUILD_DIR "/CPackConfig.cmake", "-B", dir.path()});
    ASSERT_EQ(run.nExit, 0) << run.strOut.toStdString() << run.strErr.toStdString();
    const QStringList lstDebs = QDir(dir.path()).entryList({"sleevery_*.deb"}, QDir::Files);
    // Guards front() against an empty list and makes sure that the package examined is the only
    // one made.
    ASSERT_EQ(lstDebs.size(), 1) << QDir(dir.path()).entryList().join(' ').toStdString();
    const QString strDeb = dir.filePath(lstDebs.front());

    run = RunProgram("dpkg-deb", {"--field", strDeb, "Package", "Depends"});
    ASSERT_EQ(run.nExit, 0) << run.strErr.toStdString();
    EXPECT_TRUE(run.strOut.contains("Package: sleevery\n")) << run.strOut.toStdString();
    // Takes all that follows "Depends:". Commas separate the dependencies, bars the alternatives
    // within one, and the first space ends the name: "a (>= 1) | b, c" gives a, b and c.
    const QString strDepends = run.strOut.section("Depends:", 1).trimmed();
    std::set<QString> setDepends;
    for (const QString& strAlternatives : strDepends.split(',', Qt::SkipEmptyParts))
        for (const QString& strDepend : strAlternatives.split('|'))
            setDepends.insert(strDepend.trimmed().section(' ', 0, 0));
    // Alternatives are in the set as well, so a -dev package fails even as a second choice.
    for (const QString& strDepend : setDepends)
        EXPECT_FALSE(strDepend.endsWith("-dev")) << strDepend.toStdString();
    for (const char* szRuntime : {"libqt6widgets6", "libtag1v5", "libsqlite3-0", "libgstreamer1.0-0", "libmpdclient2",
                                  "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good", "xdg-utils"})
        EXPECT_TRUE(setDepends.count(szRuntime)) << szRuntime << " in " << strDepends.toStdString();

    run = RunProgram("dpkg-deb", {"--contents", strDeb});
    ASSERT_EQ(run.nExit, 0) << run.strErr.toStdString();
    std::set<QString> setFiles;
    // Folder lines start with 'd' in the mode column and are left out. The rest is cut after
    // "./usr/", which leaves "bin/sleevery" and keeps names with spaces whole. A file outside usr
    // gives an empty string and so breaks the comparison.
    for (const QString& strLine : run.strOut.split('\n', Qt::SkipEmptyParts))
        if (!strLine.startsWith('d'))
            setFiles.insert(strLine.section("./usr/", 1).trimmed());
    EXPECT_EQ(setFiles, ExpectedFiles());
}
