/*
 * Drives the settings store through its calls and through the text file behind it. A CTempConfig
 * gives a test its own configuration folder; changes live in memory until Flush writes them, and
 * Reload makes the next call read the file again, so a check of the saved content needs Flush,
 * then Reload, then the query. The file is read at the first call that needs it, which is why
 * tests that plant a file set up their CMessageRecorder before that call. WriteRows and ExpectRows
 * share one table of values, used within one process and across two.
 */
#include "platform/FileSystem.h"
#include "platform/Registry.h"
#include "support/MessageRecorder.h"
#include "support/TempConfig.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace Registry;

namespace {

const Root HKCU = Root::CurrentUser;
const char* const KEY = "Software\\Brackwater\\Sleevery\\2.0\\Test";

// One value as it is stored: the data is the raw bytes, terminating zeros included, so its size
// can differ from what the type would suggest.
struct ValueRow {
    const char* szName;
    Type nType;
    std::string data;
};

// A text with its terminating zero, as REG_SZ stores it.
std::string Z(const std::string& str)
{
    return str + '\0';
}

// Values that must come back byte for byte.
std::vector<ValueRow> RoundTripRows()
{
    // Data with zero bytes inside is built with an explicit length, since a plain literal would
    // stop at the first zero. The rows hold the awkward cases too: no terminator, an inner zero,
    // bytes that are not UTF-8, empty data, and an empty name, which is the key's default value.
    return {
        {"Number", REG_DWORD, std::string("\xb8\x0b\x00\x00", 4)},
        {"Negative", REG_DWORD, std::string("\xff\xff\xff\xff", 4)},
        {"Flag", REG_BINARY, std::string("\x01\x00\x00\x00", 4)},
        {"Real", REG_BINARY, std::string("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8)},
        {"EmptyBinary", REG_BINARY, std::string()},
        {"Plain", REG_SZ, Z("hello world")},
        {"Empty", REG_SZ, std::string("\0", 1)},
        {"Template", REG_SZ, Z("<Artist> - <Album>\r\n  <Year>\t\"quoted\" C:\\dir\\")},
        {"Unicode", REG_SZ, Z("Motörhead Ελληνικά 日本 🎵")},
        {"NotUtf8", REG_SZ, std::string("caf\xe9 \x01\x7f\xc3\0", 10)},
        {"NoTerminator", REG_SZ, std::string("abc", 3)},
        {"InnerZero", REG_SZ, std::string("a\0b\0", 4)},
        {"Expand", REG_EXPAND_SZ, Z("$HOME/music")},
        {"Multi", 7, std::string("a\0b\0\0", 5)},
        {"Name \"with\" \\ and = ]", REG_DWORD, std::string("\x01\x02\x03\x04", 4)},
        {"", REG_SZ, Z("default value")},
        {"Ünïcödé name", REG_SZ, Z("x")},
    };
}

// An ASSERT in a helper returns from the helper only; the calling test goes on and is still marked
// as failed.
void WriteRows()
{
    ASSERT_EQ(CreateKey(HKCU, KEY), ERROR_SUCCESS);
    for (const ValueRow& row : RoundTripRows())
        ASSERT_EQ(SetValue(HKCU, KEY, row.szName, row.nType, row.data.data(), row.data.size()), ERROR_SUCCESS)
            << row.szName;
}

void ExpectRows()
{
    for (const ValueRow& row : RoundTripRows()) {
        Type nType = 0;
        std::string data;
        ASSERT_EQ(QueryBytes(HKCU, KEY, row.szName, &nType, &data), ERROR_SUCCESS) << row.szName;
        EXPECT_EQ(nType, row.nType) << row.szName;
        EXPECT_EQ(data, row.data) << row.szName;
    }
}

std::string RegistryText()
{
    return FileSystem::ReadFile(Registry::FilePath(), FileSystem::kMaxSettingsBytes).value_or("");
}

TEST(Registry, ValuesRoundTripThroughTheFile)
{
    CTempConfig config;
    WriteRows();
    ASSERT_TRUE(Flush());
    const std::string strText = RegistryText();
    EXPECT_EQ(strText.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
    EXPECT_NE(strText.find("[HKEY_CURRENT_USER\\Software\\Brackwater\\Sleevery\\2.0\\Test]\n"), std::string::npos);
    // The bytes b8 0b 00 00 are little-endian, so the number is written as 00000bb8, that is 3000,
    // while binary data keeps its byte order.
    EXPECT_NE(strText.find("\"Number\"=dword:00000bb8\n"), std::string::npos);
    EXPECT_NE(strText.find("\"Flag\"=hex:01,00,00,00\n"), std::string::npos);
    EXPECT_NE(strText.find("\"Plain\"=\"hello world\"\n"), std::string::npos);
    EXPECT_NE(strText.find("\"Template\"=\"<Artist> - <Album>\\r\\n  <Year>\\t\\\"quoted\\\" C:\\\\dir\\\\\"\n"),
              std::string::npos);
    EXPECT_NE(strText.find("\"Unicode\"=\"Motörhead Ελληνικά 日本 🎵\"\n"), std::string::npos);
    // REG_EXPAND_SZ is written as hex with its type number, not as a quoted text; 24,48,4f,4d,45
    // is $HOME.
    EXPECT_NE(strText.find("\"Expand\"=hex(2):24,48,4f,4d,45"), std::string::npos);
    EXPECT_NE(strText.find("@=\"default value\"\n"), std::string::npos);
    Reload();
    ExpectRows();
    // Written again unchanged, the file is the same text.
    EXPECT_EQ(Serialize(), strText);
}

// Run by the test below in a new process: checks what the parent wrote and
// adds a value of its own.
TEST(Registry, ChildProcessPart)
{
    if (!std::getenv("SLEEVERY_REGISTRY_CHILD"))
        GTEST_SKIP() << "runs only inside RoundTripThroughANewProcess";
    // There is no CTempConfig here: the child must use the parent's folder, which it finds through
    // the inherited environment.
    ExpectRows();
    ASSERT_EQ(SetString(HKCU, KEY, "FromChild", "written by the child\r\n"), ERROR_SUCCESS);
    ASSERT_TRUE(Flush());
}

TEST(Registry, RoundTripThroughANewProcess)
{
    CTempConfig config;
    WriteRows();
    ASSERT_TRUE(Flush());

    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("SLEEVERY_REGISTRY_CHILD", "1", 1);
        // Starting the program anew drops all memory copied by fork, so the child can know the
        // values only from the file.
        execl("/proc/self/exe", "platform_tests", "--gtest_filter=Registry.ChildProcessPart", nullptr);
        // Reached only when execl fails. _exit leaves without running the exit handlers copied
        // from the parent, and 127 makes the status check below fail.
        _exit(127);
    }
    int nStatus = 0;
    ASSERT_EQ(waitpid(pid, &nStatus, 0), pid);
    ASSERT_TRUE(WIFEXITED(nStatus));
    ASSERT_EQ(WEXITSTATUS(nStatus), 0);

    Reload();
    ExpectRows();
    Type nType = 0;
    std::string data;
    ASSERT_EQ(QueryBytes(HKCU, KEY, "FromChild", &nType, &data), ERROR_SUCCESS);
    EXPECT_EQ(nType, REG_SZ);
    EXPECT_EQ(data, std::string("written by the child\r\n\0", 23));
}

TEST(Registry, NamesIgnoreCase)
{
    CTempConfig config;
    ASSERT_EQ(CreateKey(HKCU, "Software\\Äpfel\\General"), ERROR_SUCCESS);
    EXPECT_EQ(OpenKey(HKCU, "SOFTWARE\\äPFEL\\general\\"), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(HKCU, "software\\ÄPFEL\\General", "LastPane", 1000), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(HKCU, "Software\\Äpfel\\General", "LASTPANE", 2000), ERROR_SUCCESS);
    std::vector<std::string> vec;
    ASSERT_EQ(EnumValues(HKCU, "Software\\Äpfel\\General", vec), ERROR_SUCCESS);
    ASSERT_EQ(vec, std::vector<std::string>{"LastPane"});  // one value, first spelling
    std::uint32_t n = 0;
    std::uint32_t nSize = 4;
    ASSERT_EQ(QueryValue(HKCU, "Software\\Äpfel\\General", "lastpane", nullptr, &n, &nSize), ERROR_SUCCESS);
    EXPECT_EQ(n, 2000u);
    ASSERT_EQ(EnumSubkeys(HKCU, "software", vec), ERROR_SUCCESS);
    EXPECT_EQ(vec, std::vector<std::string>{"Äpfel"});
}

TEST(Registry, KeysAndValues)
{
    CTempConfig config;
    EXPECT_EQ(OpenKey(HKCU, "Software\\Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(SetDword(HKCU, "Software\\Missing", "x", 1), ERROR_FILE_NOT_FOUND);
    // A root outside the four known ones is refused, as is a line break in a key name, which would
    // split the [key] line in the file.
    EXPECT_EQ(CreateKey(static_cast<Root>(0x80000004u), "Software"), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(CreateKey(HKCU, "Software\\bad\nname"), ERROR_INVALID_PARAMETER);
    for (Root r : {Root::ClassesRoot, Root::CurrentUser, Root::LocalMachine, Root::Users})
        EXPECT_EQ(CreateKey(r, "A\\B"), ERROR_SUCCESS);

    ASSERT_EQ(CreateKey(HKCU, "Software\\A\\B\\C"), ERROR_SUCCESS);
    ASSERT_EQ(CreateKey(HKCU, "Software\\A\\D"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(HKCU, "Software\\A\\B\\C", "Text", "abc"), ERROR_SUCCESS);

    // Type and size, and a buffer that is too small.
    Type nType = 0;
    std::uint32_t nSize = 0;
    // With no buffer the call reports only type and size: three letters and the zero make 4.
    ASSERT_EQ(QueryValue(HKCU, "Software\\A\\B\\C", "Text", &nType, nullptr, &nSize), ERROR_SUCCESS);
    EXPECT_EQ(nType, REG_SZ);
    EXPECT_EQ(nSize, 4u);
    char ach[8] = "zzzzzzz";
    // One byte too few: the call fails, sets the size to the 4 bytes needed and leaves the buffer
    // as it was, without a partial copy.
    nSize = 3;
    EXPECT_EQ(QueryValue(HKCU, "Software\\A\\B\\C", "Text", nullptr, ach, &nSize), ERROR_MORE_DATA);
    EXPECT_EQ(nSize, 4u);
    EXPECT_EQ(std::string(ach), "zzzzzzz");
    EXPECT_EQ(QueryValue(HKCU, "Software\\A\\B\\C", "Nope", &nType, nullptr, &nSize), ERROR_FILE_NOT_FOUND);

    std::vector<std::string> vec;
    ASSERT_EQ(EnumSubkeys(HKCU, "Software\\A", vec), ERROR_SUCCESS);
    EXPECT_EQ(vec, (std::vector<std::string>{"B", "D"}));

    EXPECT_EQ(DeleteValue(HKCU, "Software\\A\\B\\C", "Text"), ERROR_SUCCESS);
    EXPECT_EQ(DeleteValue(HKCU, "Software\\A\\B\\C", "Text"), ERROR_FILE_NOT_FOUND);

    // Deleting a key takes its subkeys with it, also in the file.
    ASSERT_EQ(SetDword(HKCU, "Software\\A\\B\\C", "Deep", 7), ERROR_SUCCESS);
    EXPECT_EQ(DeleteKey(HKCU, "software\\a\\b"), ERROR_SUCCESS);
    EXPECT_EQ(OpenKey(HKCU, "Software\\A\\B\\C"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenKey(HKCU, "Software\\A\\D"), ERROR_SUCCESS);
    EXPECT_EQ(DeleteKey(HKCU, "Software\\A\\B"), ERROR_FILE_NOT_FOUND);
    // The empty path names the root itself, which cannot be deleted although values can be set on
    // it.
    EXPECT_EQ(DeleteKey(HKCU, ""), ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(Flush());
    Reload();
    EXPECT_EQ(OpenKey(HKCU, "Software\\A\\B"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(OpenKey(HKCU, "Software\\A\\D"), ERROR_SUCCESS);  // empty keys stay
    EXPECT_EQ(OpenKey(Root::Users, "A\\B"), ERROR_SUCCESS);
}

TEST(Registry, FileIsInTheConfigurationFolder)
{
    CTempConfig config;
    EXPECT_EQ(FilePath(), config.Dir() + "/registry.reg");
    // Nothing changed: nothing is written.
    ASSERT_TRUE(Flush());
    EXPECT_FALSE(FileSystem::Exists(config.RegistryFile()));
    ASSERT_EQ(CreateKey(HKCU, "Software\\X"), ERROR_SUCCESS);
    ASSERT_TRUE(Flush());
    EXPECT_TRUE(FileSystem::Exists(config.RegistryFile()));
}

TEST(Registry, FolderFromXdgWithoutOverride)
{
    CTempConfig config;
    // Relies on CTempConfig having set the override, as a std::string cannot be made from a null
    // pointer.
    const std::string strOld = std::getenv("SLEEVERY_CONFIG_DIR");
    unsetenv("SLEEVERY_CONFIG_DIR");
    const char* szXdg = std::getenv("XDG_CONFIG_HOME");
    // Copied, because setenv may make the pointer from getenv invalid; szXdg itself is later used
    // only to tell set from unset.
    const std::string strOldXdg = szXdg ? szXdg : "";
    setenv("XDG_CONFIG_HOME", config.Dir().c_str(), 1);
    Reload();
    EXPECT_EQ(FilePath(), config.Dir() + "/sleevery/registry.reg");
    ASSERT_EQ(CreateKey(HKCU, "Software\\X"), ERROR_SUCCESS);
    ASSERT_TRUE(Flush());  // makes the missing folder
    EXPECT_TRUE(FileSystem::Exists(config.Dir() + "/sleevery/registry.reg"));
    if (szXdg)
        setenv("XDG_CONFIG_HOME", strOldXdg.c_str(), 1);
    else
        unsetenv("XDG_CONFIG_HOME");
    // Put back while config still lives, so its cleanup finds the variable as it was before this
    // test changed it.
    setenv("SLEEVERY_CONFIG_DIR", strOld.c_str(), 1);
}

TEST(Registry, HandEditedFileIsRead)
{
    CTempConfig config;
    // Covers what a person or another tool may write: a byte order mark, the older REGEDIT4
    // header, CRLF line ends, spaces around '=' and after a text, a dword with two digits, hex
    // data continued after a backslash, and a root name in lower case.
    const std::string strText =
        "\xEF\xBB\xBFREGEDIT4\r\n"
        "; a comment\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Hand]\r\n"
        "\"A\" = dword:1f\r\n"
        "\"B\"=hex:01,02,\\\r\n"
        "  03,04\r\n"
        "\"C\"=\"text\"  \r\n"
        "@=\"def\"\r\n"
        "[hkey_current_user\\software\\hand\\Sub]\r\n"
        "\"D\"=hex(2):41,00\r\n";
    ASSERT_TRUE(FileSystem::WriteFileAtomic(config.RegistryFile(), strText));
    CMessageRecorder recorder;
    std::string data;
    Type nType = 0;
    ASSERT_EQ(QueryBytes(HKCU, "Software\\Hand", "A", &nType, &data), ERROR_SUCCESS);
    EXPECT_EQ(nType, REG_DWORD);
    EXPECT_EQ(data, std::string("\x1f\0\0\0", 4));
    ASSERT_EQ(QueryBytes(HKCU, "Software\\Hand", "B", &nType, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "\x01\x02\x03\x04");
    ASSERT_EQ(QueryBytes(HKCU, "Software\\Hand", "C", &nType, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("text\0", 5));
    ASSERT_EQ(QueryBytes(HKCU, "Software\\Hand", "", &nType, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, std::string("def\0", 4));
    ASSERT_EQ(QueryBytes(HKCU, "Software\\Hand\\Sub", "D", &nType, &data), ERROR_SUCCESS);
    EXPECT_EQ(nType, REG_EXPAND_SZ);
    EXPECT_EQ(recorder.Count(), 0u);
}

TEST(Registry, DamagedFileGivesOneWarningAndKeepsTheRest)
{
    CTempConfig config;
    // A damaged line costs its own value only: Two is still read after Broken, and Four after
    // Three. The last line ends in the middle of a key name, as in a file cut short.
    const std::string strText =
        "Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Good]\n"
        "\"One\"=dword:00000001\n"
        "\"Broken\"=dword:xyz\n"        // line 5
        "\"Two\"=\"two\"\n"
        "garbage without quotes\n"
        "\"Unclosed=\"x\n"
        "[HKEY_NOWHERE\\Software]\n"
        "\"Lost\"=dword:00000005\n"
        "[HKEY_CURRENT_USER\\Software\\Good\\More]\n"
        "\"Three\"=hex:03,0g\n"
        "\"Four\"=hex:04\n"
        "[HKEY_CURRENT_USER\\Software\\Cut";  // no ']' and no line end
    ASSERT_TRUE(FileSystem::WriteFileAtomic(config.RegistryFile(), strText));
    CMessageRecorder recorder;
    std::uint32_t n = 0;
    std::uint32_t nSize = 4;
    ASSERT_EQ(QueryValue(HKCU, "Software\\Good", "One", nullptr, &n, &nSize), ERROR_SUCCESS);
    EXPECT_EQ(n, 1u);
    std::string data;
    EXPECT_EQ(QueryBytes(HKCU, "Software\\Good", "Two", nullptr, &data), ERROR_SUCCESS);
    EXPECT_EQ(QueryBytes(HKCU, "Software\\Good\\More", "Four", nullptr, &data), ERROR_SUCCESS);
    EXPECT_EQ(data, "\x04");
    EXPECT_EQ(QueryBytes(HKCU, "Software\\Good", "Broken", nullptr, &data), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(QueryBytes(HKCU, "Software\\Good\\More", "Three", nullptr, &data), ERROR_FILE_NOT_FOUND);

    ASSERT_EQ(recorder.Count(), 1u);
    const MessageBox::Request request = recorder.Requests()[0];
    EXPECT_EQ(request.strCaption, "Sleevery 2.0");
    EXPECT_EQ(request.nType, MessageBox::MB_ICONEXCLAMATION);
    EXPECT_NE(request.strText.find(config.RegistryFile()), std::string::npos) << request.strText;
    EXPECT_NE(request.strText.find("line 5"), std::string::npos) << request.strText;
    // The damaged file is kept for the user before anything overwrites it.
    EXPECT_EQ(FileSystem::ReadFile(config.RegistryFile() + ".bad", FileSystem::kMaxSettingsBytes).value_or(""), strText);

    // More calls and a save bring no second warning; the saved file is clean.
    ASSERT_EQ(SetDword(HKCU, "Software\\Good", "Five", 5), ERROR_SUCCESS);
    ASSERT_TRUE(Flush());
    Reload();
    EXPECT_EQ(QueryBytes(HKCU, "Software\\Good", "Two", nullptr, &data), ERROR_SUCCESS);
    EXPECT_EQ(recorder.Count(), 1u);
}

TEST(Registry, RandomDamageNeverCrashes)
{
    CTempConfig config;
    WriteRows();
    const std::string strGood = Serialize();
    CMessageRecorder recorder;
    std::mt19937 rng(11);
    for (int i = 0; i < 300; ++i) {
        std::string str = strGood;
        const int nChanges = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < nChanges; ++k) {
            // The text cannot run empty, which would make this a modulo by zero: at most 8 changes
            // remove at most 20 bytes each, 160 in all, and the good file is far longer.
            const std::size_t at = rng() % str.size();
            switch (rng() % 3) {
            case 0: str[at] = static_cast<char>(rng() % 256); break;
            case 1: str.erase(at, 1 + rng() % 20); break;
            default: str.insert(at, 1, "\n\"\\[]=,"[rng() % 7]); break;
            }
        }
        ASSERT_TRUE(FileSystem::WriteFileAtomic(config.RegistryFile(), str));
        Reload();
        recorder.Clear();
        std::vector<std::string> vec;
        // The call is here to make the store read the file. Its result is not checked, since the
        // damage may have hit the key's own line.
        EnumValues(HKCU, KEY, vec);
        // A change inside a text can leave the file valid, so no warning is fine too.
        EXPECT_LE(recorder.Count(), 1u);
        // Whatever was read survives a save and a new read unchanged.
        const std::string strRead = Serialize();
        // Flush writes nothing when nothing has changed, so a value is added to force the save. It
        // is taken out again after the new read, which must leave exactly what strRead holds.
        ASSERT_EQ(SetDword(HKCU, "", "Touch", static_cast<std::uint32_t>(i)), ERROR_SUCCESS);
        ASSERT_TRUE(Flush());
        Reload();
        ASSERT_EQ(DeleteValue(HKCU, "", "Touch"), ERROR_SUCCESS);
        EXPECT_EQ(Serialize(), strRead);
    }
}

TEST(Registry, ThreadsWriteAndFlushAtOnce)
{
    CTempConfig config;
    ASSERT_EQ(CreateKey(HKCU, KEY), ERROR_SUCCESS);
    std::vector<std::thread> vecThreads;
    for (int t = 0; t < 4; ++t)
        vecThreads.emplace_back([t] {
            // The names differ by thread and number, so no call overwrites another's value, and 4
            // times 200 gives the 800 expected below. Each thread flushes at 0, 50, 100 and 150,
            // while the others may still be writing.
            for (int i = 0; i < 200; ++i) {
                char szName[32];
                std::snprintf(szName, sizeof szName, "T%d_%d", t, i);
                SetDword(HKCU, KEY, szName, static_cast<std::uint32_t>(i));
                if (i % 50 == 0)
                    Flush();
            }
        });
    for (std::thread& th : vecThreads)
        th.join();
    // Saves what was set after the threads' last flushes, such as numbers 151 to 199.
    ASSERT_TRUE(Flush());
    Reload();
    std::vector<std::string> vec;
    ASSERT_EQ(EnumValues(HKCU, KEY, vec), ERROR_SUCCESS);
    EXPECT_EQ(vec.size(), 800u);
}

TEST(Registry, SaveFailureIsShownOnce)
{
    CTempConfig config;
    // Nothing can be created below a regular file, so the save fails even with root rights, which
    // a folder without write permission would not ensure.
    const std::string strBlocker = config.Dir() + "/blocker";
    ASSERT_TRUE(FileSystem::WriteFileAtomic(strBlocker, "a file where the folder should be"));
    setenv("SLEEVERY_CONFIG_DIR", (strBlocker + "/sub").c_str(), 1);
    Reload();
    CMessageRecorder recorder;
    ASSERT_EQ(SetDword(HKCU, "", "X", 1), ERROR_SUCCESS);
    EXPECT_FALSE(Flush());
    // A fresh change, so the second Flush has something to write and fails as well; this failure
    // must add no message.
    ASSERT_EQ(SetDword(HKCU, "", "X", 2), ERROR_SUCCESS);
    EXPECT_FALSE(Flush());
    ASSERT_EQ(recorder.Count(), 1u);
    EXPECT_NE(recorder.LastText().find(strBlocker + "/sub/registry.reg"), std::string::npos) << recorder.LastText();
    Reload();
}

TEST(Registry, HugeFileIsSetAside)
{
    CTempConfig config;
    {
        std::string strHuge = "Windows Registry Editor Version 5.00\n";
        // 32 MB and 10 bytes. The filler is one long comment line, so the size alone makes the
        // reader refuse the file.
        strHuge.resize((32u << 20) + 10, ';');
        ASSERT_TRUE(FileSystem::WriteFileAtomic(config.RegistryFile(), strHuge));
    }
    CMessageRecorder recorder;
    EXPECT_EQ(OpenKey(HKCU, "Software"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(recorder.Count(), 1u);
    // The file is moved, not copied, so the next save cannot overwrite it.
    EXPECT_FALSE(FileSystem::Exists(config.RegistryFile()));
    EXPECT_TRUE(FileSystem::Exists(config.RegistryFile() + ".bad"));
}

} // namespace
