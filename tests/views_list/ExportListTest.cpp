// The export of a list: the dialog it asks, the file format and the
// closing message.

#include "ViewsListFixture.h"

#include "controls/FileDialogs.h"
#include "views/AlbumListCtrl.h"
#include "support/MessageRecorder.h"
#include "views/ExportList.h"
#include "platform/Text.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QTreeWidget>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace {

// Drives the list export with real widgets and item models and compares the bytes written, the
// dialog request and the closing message. A handler installed in place of the save dialog answers
// with a path in a temporary folder, or with nothing for a cancel. A message recorder is set up
// before each checked export, so that the messages can be inspected afterwards. The output is read
// back in binary, which keeps line endings and invalid bytes exactly as written. Whoever installs
// a handler keeps the previous one and puts it back.
std::string ReadFile(const std::string& strPath)
{
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ExportListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_strPath = QFile::encodeName(m_dir.filePath("out.txt")).toStdString();
        // The lambda captures this fixture, so TearDown has to replace it before the fixture is
        // destroyed. It reads the path and the cancel flag when the dialog is asked for, so a test
        // may change either after SetUp.
        m_prevHandler = SetFileDialogHandler([this](const FileDialogRequest& request) -> std::optional<std::string> {
            m_vecRequests.push_back(request);
            if (m_bCancel)
                return std::nullopt;
            return m_strPath;
        });
    }
    void TearDown() override { SetFileDialogHandler(m_prevHandler); }

    // The activity log's three columns.
    void AddLogRow(const char* szTime, const char* szProgress, const char* szText)
    {
        // Constructing the item with the tree as parent appends it as a top-level row and gives
        // the tree ownership.
        auto* pItem = new QTreeWidgetItem(&m_log);
        pItem->setText(0, QString::fromUtf8(szTime));
        pItem->setText(1, QString::fromUtf8(szProgress));
        pItem->setText(2, QString::fromUtf8(szText));
    }

    QTemporaryDir m_dir;
    std::string m_strPath;
    bool m_bCancel = false;
    std::vector<FileDialogRequest> m_vecRequests;
    FileDialogHandler m_prevHandler;
    QTreeWidget m_log;
};

TEST_F(ExportListTest, WritesTabSeparatedLinesWithLfAndReportsCountAndSeconds)
{
    // A new QTreeWidget has a single column, and the rows below fill three.
    m_log.setColumnCount(3);
    AddLogRow("00:01.250", " ", "Reading tracks - 12");
    AddLogRow("00:02.000", "50%", "");
    AddLogRow("", "", "Finished");
    CMessageRecorder recorder;
    EXPECT_EQ(ExportList(EXPORT_NAME_LOG, &m_log), 3);

    // Empty texts are kept in front of a filled column and dropped behind the last one: the second
    // row loses the tab after 50%, while the third keeps both leading tabs. The lone blank in the
    // first row stays because text follows it.
    EXPECT_EQ(ReadFile(m_strPath), "00:01.250\t \tReading tracks - 12\n"
                                   "00:02.000\t50%\n"
                                   "\t\tFinished\n");
    ASSERT_EQ(recorder.Count(), 1u);
    const MessageBox::Request request = recorder.Requests()[0];
    EXPECT_EQ(request.strCaption, "Sleevery 2.0");
    EXPECT_EQ(request.nType, MessageBox::MB_OK | MessageBox::MB_ICONNONE);
    // The elapsed time differs from run to run, so the pattern accepts any whole seconds with
    // exactly three decimals.
    const std::regex re("Finished writing to " + m_strPath + "\n\n3 records written in [0-9]+\\.[0-9]{3} seconds\\.");
    EXPECT_TRUE(std::regex_match(request.strText, re)) << request.strText;
}

TEST_F(ExportListTest, TheDialogProposesTheNameWithTitleFiltersAndOverwriteQuestion)
{
    m_bCancel = true;
    CMessageRecorder recorder;
    // A cancel gives -1, which keeps it apart from an export of zero records.
    EXPECT_EQ(ExportList(EXPORT_NAME_LOG, &m_log), -1);
    ASSERT_EQ(m_vecRequests.size(), 1u);
    const FileDialogRequest& r = m_vecRequests[0];
    EXPECT_EQ(r.nKind, FileDialogRequest::Save);
    EXPECT_EQ(r.strInitial, "SleeveryLog.txt");
    EXPECT_EQ(r.strTitle, "Enter the name of the file to export to");
    EXPECT_EQ(r.strFilter, "Text Files (*.txt)|*.txt|All Files (*.*)|*.*||");
    EXPECT_EQ(r.strDefaultExt, "");
    EXPECT_TRUE(r.bOverwritePrompt);
    EXPECT_TRUE(r.bCreatePrompt);
    // Cancelled: no file, no message.
    EXPECT_FALSE(QFile::exists(QFile::decodeName(QByteArray::fromStdString(m_strPath))));
    EXPECT_EQ(recorder.Count(), 0u);

    // Still cancelled, so this only adds a second request; the proposed name follows the first
    // argument, not the list passed.
    ExportList(EXPORT_NAME_DETAILS, &m_log);
    EXPECT_EQ(m_vecRequests[1].strInitial, "SleeveryData.txt");
}

TEST_F(ExportListTest, AnEmptyListWritesAnEmptyFileAndAnExistingFileIsReplaced)
{
    {
        // The inner block closes the stream, so the old contents are on disk before the export
        // runs.
        std::ofstream out(m_strPath, std::ios::binary);
        out << "old contents\r\n";
    }
    QStandardItemModel model(0, 4);
    CMessageRecorder recorder;
    // Four columns but no rows: the file stays empty because no header line is written, and the
    // closing message still appears with a count of 0.
    EXPECT_EQ(ExportList(EXPORT_NAME_DETAILS, &model), 0);
    EXPECT_EQ(ReadFile(m_strPath), "");
    EXPECT_NE(recorder.LastText().find("\n\n0 records written in "), std::string::npos);
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files).size(), 1);
}

TEST_F(ExportListTest, AFileThatCannotBeWrittenIsReportedAndNothingIsLost)
{
    // Neither parent folder exists, so no file can be created at this path.
    m_strPath = QFile::encodeName(m_dir.filePath("missing/folder/out.txt")).toStdString();
    QStandardItemModel model(1, 1);
    model.setItem(0, 0, new QStandardItem("x"));
    CMessageRecorder recorder;
    EXPECT_EQ(ExportList(EXPORT_NAME_DETAILS, &model), -1);
    ASSERT_EQ(recorder.Count(), 1u);
    // The mask keeps the icon part of the message type and leaves the buttons unchecked.
    EXPECT_EQ(recorder.Requests()[0].nType & 0xF0, MessageBox::MB_ICONSTOP);
    EXPECT_NE(recorder.LastText().find(m_strPath), std::string::npos);
}

// Installs no dialog handler of its own, so each test sets one and restores the previous one
// itself.
class ExportAlbumListTest : public ViewsListTest {};

TEST_F(ExportAlbumListTest, AnAlbumListWritesItsColumnsInIconViewToo)
{
    CAlbum* p = AddAlbum({"Blue", "Ann", "Jazz", 1999, 2});
    // 61 seconds, exported as 00:01:01.
    p->m_lDuration = 61;
    // A folder name that is not UTF-8 keeps its bytes in the records; the
    // export, which is UTF-8 text, shows the bad byte as U+FFFD.
    p->m_strAlbumPath = "/music/Ann/Blue\xe9";
    CAlbumListCtrl list(nullptr);
    list.InitColumns();
    list.SetView(LVV_ICON);
    list.SetAlbums(AllAlbums());
    QTemporaryDir dir;
    const std::string strPath = QFile::encodeName(dir.filePath("albums.txt")).toStdString();
    // Holds strPath by reference, so it must not stay installed once this test returns.
    FileDialogHandler prev = SetFileDialogHandler([&](const FileDialogRequest&) { return strPath; });
    CMessageRecorder recorder;
    EXPECT_EQ(ExportList(EXPORT_NAME_DETAILS, &list), 1);
    SetFileDialogHandler(prev);
    // Rank, Favourite, New, Compilation empty in the middle; the empty
    // Thumbnail at the end is trimmed away with its TAB.
    EXPECT_EQ(ReadFile(strPath), "Blue\tAnn\t2\t00:01:01\t192\t192\t\tJazz\t1999\tMP3\t\t\t\t\t/music/Ann/Blue\xef\xbf\xbd\n");
    EXPECT_EQ(p->m_strAlbumPath, "/music/Ann/Blue\xe9");
}

// One line per album however its texts look: tabs, line breaks and other
// control characters in a field are spaces, and the file is UTF-8 even
// where a file name is not; the records keep their values.
TEST_F(ExportAlbumListTest, ControlCharactersAndBytesThatAreNotUtf8DoNotBreakTheRows)
{
    // CR and LF each become one blank, so the genre ends in two. In the path, 0x7F is DEL and C2
    // 85 is the UTF-8 form of the control character U+0085.
    CAlbum* pLines = AddAlbum({"Blue\nNote", "Ann\tLee", "Jazz\r\n", 1999, 2});
    pLines->m_strAlbumPath = "/music/Ann/Blue\nNote\x7f\xc2\x85";
    CAlbum* pBytes = AddAlbum({"Caf\xe9", "Bo\xc3\xa9", "Pop", 2001, 3});
    // Each of the three invalid bytes turns into its own U+FFFD, whereas the valid C3 A9 in the
    // artist above passes unchanged.
    pBytes->m_strAlbumPath = "/music/Bo/Caf\xe9\xff\xfe";
    CAlbumListCtrl list(nullptr);
    list.InitColumns();
    list.SetView(LVV_DETAILS);
    list.SetAlbums(AllAlbums());
    QTemporaryDir dir;
    const std::string strPath = QFile::encodeName(dir.filePath("albums.txt")).toStdString();
    FileDialogHandler prev = SetFileDialogHandler([&](const FileDialogRequest&) { return strPath; });
    CMessageRecorder recorder;
    EXPECT_EQ(ExportList(EXPORT_NAME_DETAILS, &list), 2);
    // Restored before the ASSERT lines below, which leave the test early when they fail.
    SetFileDialogHandler(prev);
    const std::string strText = ReadFile(strPath);
    EXPECT_TRUE(Text::IsValidUtf8(strText));
    std::vector<std::vector<std::string>> vecRows;
    std::istringstream in(strText);
    // Splitting at LF and then at tabs exposes any break left inside a field as an extra row or a
    // shifted column. Adjacent tabs yield empty strings, so an index here equals the column
    // number.
    for (std::string strLine; std::getline(in, strLine);) {
        vecRows.emplace_back();
        std::istringstream fields(strLine);
        for (std::string strField; std::getline(fields, strField, '\t');)
            vecRows.back().push_back(strField);
    }
    ASSERT_EQ(vecRows.size(), 2u) << strText;
    // The folder path is column 14, the highest index read below.
    ASSERT_GE(vecRows[0].size(), 15u);
    ASSERT_GE(vecRows[1].size(), 15u);
    // "Blue Note" sorts before "Caf\uFFFD".
    EXPECT_EQ(vecRows[0][0], "Blue Note");
    EXPECT_EQ(vecRows[0][1], "Ann Lee");
    EXPECT_EQ(vecRows[0][7], "Jazz  ");
    // The control characters at the end of the line go with its trailing blanks.
    EXPECT_EQ(vecRows[0][14], "/music/Ann/Blue Note");
    EXPECT_EQ(vecRows[1][0], "Caf\xef\xbf\xbd");
    EXPECT_EQ(vecRows[1][1], "Bo\xc3\xa9");
    EXPECT_EQ(vecRows[1][14], "/music/Bo/Caf\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(pLines->m_strName, "Blue\nNote");
    EXPECT_EQ(pBytes->m_strAlbumPath, "/music/Bo/Caf\xe9\xff\xfe");
}

TEST(ExportLine, TrailingEmptyColumnsAndBlanksGoMiddleOnesStay)
{
    QStandardItemModel model(1, 5);
    // Joined, the five texts give a, two tabs, c, a tab, a blank and a tab; trimming from the end
    // removes everything after c but leaves the empty second column.
    const char* aTexts[] = {"a", "", "c", " ", ""};
    for (int c = 0; c < 5; ++c)
        model.setItem(0, c, new QStandardItem(QString::fromUtf8(aTexts[c])));
    EXPECT_EQ(ExportLine(&model, 0), "a\t\tc");
    int nRows = 0;
    // The whole-list form ends each line with LF and returns the row count through the pointer.
    EXPECT_EQ(ExportLines(&model, &nRows), "a\t\tc\n");
    EXPECT_EQ(nRows, 1);
}

} // namespace
