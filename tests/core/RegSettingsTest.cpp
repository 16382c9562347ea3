/*
 * Pins down how CRegSettings encodes values, when it refuses them and when it answers with the
 * caller's default. Values written through the class are checked as raw bytes through the Registry
 * functions, and raw values placed there are read back through the class. A path has to be chosen
 * with SetKey before values are read or written. m_lResult carries the outcome of the latest
 * operation, so it is checked right after the call it belongs to.
 */
#include "platform/Registry.h"
#include "core/RegSettings.h"
#include "support/TempConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

using namespace Registry;

namespace {

const char* const KEY = SETTINGS_ROOT "Test\\";

// Fetches the raw bytes past CRegSettings, so that an encoding error cannot be cancelled out by a
// matching decoding error. A failed query gives a marker text that matches none of the expected
// byte strings.
std::string Stored(const char* szName, Type* pnType = nullptr)
{
    std::string data;
    if (QueryBytes(Root::CurrentUser, KEY, szName, pnType, &data) != ERROR_SUCCESS)
        return "<missing>";
    return data;
}

TEST(RegSettings, WritesEachKindWithItsEncoding)
{
    CTempConfig config;
    CRegSettings reg;
    ASSERT_TRUE(reg.SetKey(KEY, true));
    ASSERT_TRUE(reg.WriteNumber("Number", 3000));
    ASSERT_TRUE(reg.WriteNumber("Negative", -2));
    ASSERT_TRUE(reg.WriteFlag("FlagOn", true));
    ASSERT_TRUE(reg.WriteFlag("FlagOff", false));
    ASSERT_TRUE(reg.WriteDouble("Real", 1.5));
    ASSERT_TRUE(reg.WriteString("Text", "a\r\nb"));

    struct Row {
        const char* szName;
        Type nType;
        std::string bytes;
    };
    // Numbers are stored lowest byte first: 3000 is 0x0BB8, and -2 is 0xFFFFFFFE in two's
    // complement. The double 1.5 is 0x3FF8000000000000, so its two non-zero bytes come last. Text
    // keeps its line break unchanged and gains a terminating zero.
    const Row rows[] = {
        {"Number", REG_DWORD, std::string("\xb8\x0b\x00\x00", 4)},
        {"Negative", REG_DWORD, std::string("\xfe\xff\xff\xff", 4)},
        {"FlagOn", REG_BINARY, std::string("\x01\x00\x00\x00", 4)},
        {"FlagOff", REG_BINARY, std::string("\x00\x00\x00\x00", 4)},
        {"Real", REG_BINARY, std::string("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8)},
        {"Text", REG_SZ, std::string("a\r\nb\0", 5)},
    };
    for (const Row& row : rows) {
        Type nType = 0;
        EXPECT_EQ(Stored(row.szName, &nType), row.bytes) << row.szName;
        EXPECT_EQ(nType, row.nType) << row.szName;
        EXPECT_EQ(reg.GetValueType(row.szName), row.nType) << row.szName;
    }
    EXPECT_EQ(reg.GetValueType("Missing"), REG_NONE);
    EXPECT_EQ(reg.m_lResult, ERROR_FILE_NOT_FOUND);
}

// One stored value and what each of the three readers should make of it. The defaults 77, "dflt"
// and 9.5 mark a refusal, since no row stores them.
struct ReadRow {
    const char* szWhat;
    Type nType;
    std::string bytes;
    std::int32_t nNumber;     // ReadNumber with default 77
    std::string strText;      // ReadString with default "dflt"
    double dReal;             // ReadDouble with default 9.5
};

TEST(RegSettings, ReadsFollowTheSizeAndTypeRules)
{
    const std::string str254(254, 'x');
    const std::string str255(255, 'y');
    // In these rows a number needs exactly four bytes but no particular type, so the text "ab"
    // padded with zeros reads as 0x61 + (0x62 << 8) = 0x6261. Text goes by type instead: binary
    // bytes are refused even if they spell letters, while a missing terminator is accepted. The
    // limit is 254 characters, and one more gives the default rather than a shortened text.
    const ReadRow rows[] = {
        {"number", REG_DWORD, std::string("\x05\x00\x00\x00", 4), 5, "dflt", 9.5},
        {"flag as binary", REG_BINARY, std::string("\x01\x00\x00\x00", 4), 1, "dflt", 9.5},
        {"zero flag as binary", REG_BINARY, std::string(4, '\0'), 0, "dflt", 9.5},
        {"4-byte text read as number", REG_SZ, std::string("ab\0\0", 4), 0x6261, "ab", 9.5},
        {"8 bytes are too many for a number", REG_BINARY, std::string("\x00\x00\x00\x00\x00\x00\xf8\x3f", 8), 77,
         "dflt", 1.5},
        {"2 bytes", REG_BINARY, std::string("\x01\x02", 2), 77, "dflt", 9.5},
        {"254 characters", REG_SZ, str254 + '\0', 77, str254, 9.5},
        {"255 characters", REG_SZ, str255 + '\0', 77, "dflt", 9.5},
        {"expandable text, not expanded", REG_EXPAND_SZ, std::string("$HOME\0", 6), 77, "$HOME", 9.5},
        {"text without terminator", REG_SZ, std::string("abc", 3), 77, "abc", 9.5},
        {"binary is no text", REG_BINARY, std::string("abc\0", 4), 0x00636261, "dflt", 9.5},
        {"empty text", REG_SZ, std::string("\0", 1), 77, "", 9.5},
    };
    for (const ReadRow& row : rows) {
        CTempConfig config;
        ASSERT_EQ(CreateKey(Root::CurrentUser, KEY), ERROR_SUCCESS);
        ASSERT_EQ(SetValue(Root::CurrentUser, KEY, "V", row.nType, row.bytes.data(), row.bytes.size()),
                  ERROR_SUCCESS);
        CRegSettings reg;
        ASSERT_TRUE(reg.SetKey(KEY, false));
        EXPECT_EQ(reg.ReadNumber("V", 77), row.nNumber) << row.szWhat;
        EXPECT_EQ(reg.ReadString("V", "dflt"), row.strText) << row.szWhat;
        EXPECT_EQ(reg.ReadDouble("V", 9.5), row.dReal) << row.szWhat;
    }
}

TEST(RegSettings, MissingValuesGiveTheDefault)
{
    CTempConfig config;
    CRegSettings reg;
    // Without the create flag a missing key is an error, and the path stays empty.
    EXPECT_FALSE(reg.SetKey(KEY, false));  // no such key
    EXPECT_EQ(reg.m_lResult, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.m_strPath, "");
    ASSERT_TRUE(reg.SetKey(KEY, true));
    EXPECT_EQ(reg.ReadNumber("None", -5), -5);
    EXPECT_EQ(reg.ReadString("None", "d"), "d");
    EXPECT_EQ(reg.m_lResult, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(reg.ReadDouble("None", 2.25), 2.25);
    unsigned char ab[4] = {9, 9, 9, 9};
    EXPECT_FALSE(reg.ReadBinary("None", ab, sizeof ab));
    ASSERT_TRUE(reg.WriteString("Ok", "fine"));
    EXPECT_EQ(reg.ReadString("Ok", "d"), "fine");
    // The error left by the missing value is replaced once a read succeeds.
    EXPECT_EQ(reg.m_lResult, ERROR_SUCCESS);
}

TEST(RegSettings, NumbersOutsideTheirRangeAndRealsThatAreNotFiniteGiveTheDefault)
{
    CTempConfig config;
    CRegSettings reg;
    ASSERT_TRUE(reg.SetKey(KEY, true));
    // A number outside its limits gives the default and not the nearest limit: 49 with 50 to 300
    // gives 7, not 50. The default itself is not checked, as 7 lies outside both ranges used here.
    // The smallest number is written as a subtraction because 2147483648 does not fit a 32-bit
    // int.
    struct Number {
        std::int32_t nStored, nMin, nMax, nExpected;
    } numbers[] = {
        {50, 50, 300, 50}, {300, 50, 300, 300}, {49, 50, 300, 7}, {301, 50, 300, 7}, {-2147483647 - 1, 0, 6, 7},
    };
    for (const Number& n : numbers) {
        ASSERT_TRUE(reg.WriteNumber("Number", n.nStored));
        EXPECT_EQ(reg.ReadNumber("Number", 7, n.nMin, n.nMax), n.nExpected) << n.nStored;
        // Without limits every number reads as stored.
        EXPECT_EQ(reg.ReadNumber("Number", 7), n.nStored);
    }
    for (std::int32_t n : {1000, 1500, 3000, -1}) {
        ASSERT_TRUE(reg.WriteNumber("Pane", n));
        // Only the listed values count: 1500 lies between two of them and still gives 2000.
        EXPECT_EQ(reg.ReadChoice("Pane", 2000, {1000, 2000, 3000}), n == 1500 || n == -1 ? 2000 : n) << n;
    }
    const double dNaN = std::numeric_limits<double>::quiet_NaN();
    const double dInf = std::numeric_limits<double>::infinity();
    // NaN and the infinities are refused even when no limits are given. 100.5 is an ordinary
    // number, so it is read as stored without limits and becomes 50 only with the range 0 to 100.
    struct Real {
        double dStored, dExpected, dExpectedInRange;
    } reals[] = {
        {30.0, 30.0, 30.0}, {dNaN, 50.0, 50.0}, {dInf, 50.0, 50.0}, {-dInf, 50.0, 50.0}, {100.5, 100.5, 50.0},
        {-0.5, -0.5, 50.0},
    };
    for (const Real& r : reals) {
        ASSERT_TRUE(reg.WriteDouble("Real", r.dStored));
        EXPECT_EQ(reg.ReadDouble("Real", 50.0), r.dExpected) << r.dStored;
        EXPECT_EQ(reg.ReadDouble("Real", 50.0, 0.0, 100.0), r.dExpectedInRange) << r.dStored;
    }
    // Missing values keep giving the default.
    EXPECT_EQ(reg.ReadNumber("Missing", 7, 0, 6), 7);
    EXPECT_EQ(reg.ReadDouble("Missing", 50.0, 0.0, 100.0), 50.0);
}

TEST(RegSettings, WriteStringLimit)
{
    CTempConfig config;
    CRegSettings reg;
    ASSERT_TRUE(reg.SetKey(KEY, true));
    ASSERT_TRUE(reg.WriteString("T", "old"));
    EXPECT_TRUE(reg.WriteString("T", std::string(254, 'a')));
    EXPECT_EQ(reg.ReadString("T", ""), std::string(254, 'a'));
    // A text that is too long is refused as a whole and reported by the return value; it is not
    // cut to fit.
    EXPECT_FALSE(reg.WriteString("T", std::string(255, 'b')));
    EXPECT_FALSE(reg.WriteString("T", std::string(1000, 'c')));
    EXPECT_EQ(reg.ReadString("T", ""), std::string(254, 'a'));  // kept as it was
    EXPECT_FALSE(reg.WriteString("New", std::string(255, 'b')));
    // The refused write leaves no empty value behind under the new name.
    EXPECT_EQ(reg.GetValueType("New"), REG_NONE);
}

TEST(RegSettings, ReadBinaryOnlyWhatFits)
{
    CTempConfig config;
    CRegSettings reg;
    ASSERT_TRUE(reg.SetKey(KEY, true));
    const unsigned char abSix[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_EQ(SetValue(Root::CurrentUser, KEY, "B", REG_BINARY, abSix, 6), ERROR_SUCCESS);
    unsigned char ab[8];
    // The fill byte does not occur in the stored data, so any partial copy into the buffer would
    // show.
    std::memset(ab, 0xEE, sizeof ab);
    // Six stored bytes do not fit into five, and nothing is copied. A buffer of equal or larger
    // size is accepted.
    EXPECT_FALSE(reg.ReadBinary("B", ab, 5));
    EXPECT_EQ(ab[0], 0xEE);  // untouched
    EXPECT_TRUE(reg.ReadBinary("B", ab, 6));
    EXPECT_EQ(std::memcmp(ab, abSix, 6), 0);
    EXPECT_TRUE(reg.ReadBinary("B", ab, 8));
    ASSERT_TRUE(reg.WriteNumber("N", 1));
    std::memset(ab, 0xEE, sizeof ab);
    EXPECT_FALSE(reg.ReadBinary("N", ab, 8));  // a number is no binary value
    EXPECT_EQ(ab[0], 0xEE);
}

TEST(RegSettings, RootAndKey)
{
    CTempConfig config;
    CRegSettings reg;
    EXPECT_EQ(reg.m_hRoot, Root::CurrentUser);
    // A root that is not supported is refused, and the root chosen before stays in force.
    EXPECT_FALSE(reg.SetRoot(static_cast<Root>(0x80000005u)));
    EXPECT_EQ(reg.m_hRoot, Root::CurrentUser);
    EXPECT_TRUE(reg.SetRoot(Root::LocalMachine));
    EXPECT_EQ(reg.m_hRoot, Root::LocalMachine);
    ASSERT_TRUE(reg.SetKey("Software\\Machine\\", true));
    ASSERT_TRUE(reg.WriteNumber("X", 4));
    // The key is found without the trailing backslash it was created with. The next check shows
    // that the two roots keep separate trees.
    EXPECT_EQ(OpenKey(Root::LocalMachine, "Software\\Machine"), ERROR_SUCCESS);
    EXPECT_EQ(OpenKey(Root::CurrentUser, "Software\\Machine"), ERROR_FILE_NOT_FOUND);
    // A failing SetKey keeps the old path; an empty one clears it.
    EXPECT_FALSE(reg.SetKey("Software\\Nowhere\\", false));
    EXPECT_EQ(reg.m_strPath, "Software\\Machine\\");
    // The read proves that the old path is still usable after the failed SetKey, not merely still
    // stored in the field.
    EXPECT_EQ(reg.ReadNumber("X", 0), 4);
    EXPECT_TRUE(reg.SetKey("", false));
    EXPECT_EQ(reg.m_strPath, "");
}

TEST(RegSettings, WritesReachTheFileWhenTheStoreGoesAway)
{
    CTempConfig config;
    {
        CRegSettings reg;
        ASSERT_TRUE(reg.SetKey(KEY, true));
        ASSERT_TRUE(reg.WriteNumber("Kept", 42));
    }
    Reload();  // forget memory, read the file
    CRegSettings reg;
    // The key is opened without the create flag, so this succeeds only if the key itself also came
    // back from the file.
    ASSERT_TRUE(reg.SetKey(KEY, false));
    EXPECT_EQ(reg.ReadNumber("Kept", 0), 42);
}

} // namespace
