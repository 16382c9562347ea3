/*
 * Pins down how UTF-8 text is case-mapped, folded, compared, searched and cleaned for display or
 * export, mostly by running tables of literal strings through the functions. Folding ties the
 * middle tests together: comparison, equality and the byte order of folded keys must agree, first
 * on chosen pairs and then on a large sorted list. Malformed bytes recur throughout, since names
 * need not be valid UTF-8. The tests share no state and can run in any order.
 */
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

// Both results are taken from szIn, not from each other: "straße" becomes "STRASSE" in upper case,
// which lower-casing could not turn back into "ß".
struct CaseRow {
    const char* szIn;
    const char* szUpper;
    const char* szLower;
};

TEST(Text, CaseMapping)
{
    const CaseRow rows[] = {
        {"", "", ""},
        {"The Beatles 1967!", "THE BEATLES 1967!", "the beatles 1967!"},
        {"äöü ÄÖÜ", "ÄÖÜ ÄÖÜ", "äöü äöü"},
        {"straße", "STRASSE", "straße"},
        {"Ελληνικά ΣΟΦΙΑ", "ΕΛΛΗΝΙΚΆ ΣΟΦΙΑ", "ελληνικά σοφια"},
        {"Чайковский", "ЧАЙКОВСКИЙ", "чайковский"},
        {"Björk Guðmundsdóttir", "BJÖRK GUÐMUNDSDÓTTIR", "björk guðmundsdóttir"},
        {"日本語 abc", "日本語 ABC", "日本語 abc"},
        {"𝒜 emoji 🎵", "𝒜 EMOJI 🎵", "𝒜 emoji 🎵"},
    };
    for (const CaseRow& row : rows) {
        EXPECT_EQ(Text::ToUpper(row.szIn), row.szUpper) << row.szIn;
        EXPECT_EQ(Text::ToLower(row.szIn), row.szLower) << row.szIn;
    }
}

TEST(Text, AsciiLowerMapsOnlyAsciiLetters)
{
    EXPECT_EQ(Text::AsciiLower("Cover.JPG"), "cover.jpg");
    // '@' and '[' border A-Z in ASCII, '`' and '{' border a-z, so a range check that is off by one
    // shows here.
    EXPECT_EQ(Text::AsciiLower("@AZ[`az{"), "@az[`az{");
    // Letters beyond ASCII and bytes that are not UTF-8 stay as they are.
    EXPECT_EQ(Text::AsciiLower("ÄÖÜ.PNG\xFF"), "ÄÖÜ.png\xFF");
    EXPECT_EQ(Text::AsciiLower(""), "");
}

TEST(Text, InvalidBytesPassThrough)
{
    // A stray byte, a lead byte without its continuation, a three-byte character cut after two, an
    // overlong form, then a valid "é". The pieces are joined at run time because "\xFFc" in one
    // literal would read 'c' as another hex digit.
    const std::string strBad = std::string("ab\xFF") + "c\xC3" + "d\xE2\x82" + "\xC0\xAF" + "é";
    EXPECT_FALSE(Text::IsValidUtf8(strBad));
    EXPECT_EQ(Text::ToUpper(strBad), std::string("AB\xFF") + "C\xC3" + "D\xE2\x82" + "\xC0\xAF" + "É");
    EXPECT_EQ(Text::ToLower(Text::ToUpper(strBad)), std::string("ab\xFF") + "c\xC3" + "d\xE2\x82" + "\xC0\xAF" + "é");
    EXPECT_TRUE(Text::EqualsNoCase("X\xFFy", "x\xFFY"));
    // Malformed bytes have no case and stay distinct, ordered by value: FE before FF.
    EXPECT_FALSE(Text::EqualsNoCase("x\xFE", "x\xFF"));
    EXPECT_LT(Text::CompareNoCase("x\xFE", "x\xFF"), 0);
}

TEST(Text, Utf8Validity)
{
    EXPECT_TRUE(Text::IsValidUtf8(""));
    EXPECT_TRUE(Text::IsValidUtf8("plain"));
    EXPECT_TRUE(Text::IsValidUtf8("Motörhead 🎸"));
    EXPECT_FALSE(Text::IsValidUtf8("\xC0\x80"));          // overlong
    EXPECT_FALSE(Text::IsValidUtf8("\xED\xA0\x80"));      // surrogate
    EXPECT_FALSE(Text::IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
    EXPECT_FALSE(Text::IsValidUtf8("\xE2\x82"));          // cut short
}

struct CompareRow {
    const char* a;
    const char* b;
    int nSign;
};

TEST(Text, CompareNoCase)
{
    const CompareRow rows[] = {
        {"abc", "ABC", 0},
        {"abc", "abd", -1},
        {"ABD", "abc", 1},
        {"ab", "abc", -1},
        {"", "", 0},
        {"", "a", -1},
        {"ÄÖÜ", "äöü", 0},
        {"STRASSE", "straße", 0},
        {"Straße", "STRASSE", 0},
        {"ΟΔΟΣ", "οδος", 0},
        {"οδος", "οδoς", 1},  // Greek omicron sorts after Latin o
        {"Zoe", "zoë", -1},
        {"Émile", "émile", 0},
        {"a", "B", -1},  // case-blind, so not plain byte order
    };
    for (const CompareRow& row : rows) {
        // Only the sign of the result is promised, so it is reduced to -1, 0 or 1: for -17, 0 - 1
        // gives -1.
        const int n = Text::CompareNoCase(row.a, row.b);
        EXPECT_EQ((n > 0) - (n < 0), row.nSign) << row.a << " / " << row.b;
        EXPECT_EQ(Text::EqualsNoCase(row.a, row.b), row.nSign == 0) << row.a << " / " << row.b;
        // Folded keys compared as bytes order exactly the same way.
        const int nFold = Text::Fold(row.a).compare(Text::Fold(row.b));
        // std::string compares bytes as unsigned, so "ë", which starts with C3, sorts after "e"
        // (65) in the keys as well.
        EXPECT_EQ((nFold > 0) - (nFold < 0), row.nSign) << row.a << " / " << row.b;
    }
}

TEST(Text, FindNoCase)
{
    EXPECT_EQ(Text::FindNoCase("The Rolling Stones", "rolling"), 4u);
    EXPECT_EQ(Text::FindNoCase("The Rolling Stones", "STONES"), 12u);
    EXPECT_EQ(Text::FindNoCase("abc", ""), 0u);
    EXPECT_EQ(Text::FindNoCase("abc", "abcd"), std::string::npos);
    EXPECT_EQ(Text::FindNoCase("", "a"), std::string::npos);
    // Byte offsets into the original text, past multi-byte characters.
    EXPECT_EQ(Text::FindNoCase("Motörhead ÜBER alles", "über"), 11u);
    // "ß" matches the needle's "SS" because both halves of its fold are used.
    EXPECT_EQ(Text::FindNoCase("Die Straße", "STRASSE"), 4u);
    EXPECT_EQ(Text::FindNoCase("ΣΟΦΙΑ", "σοφ"), 0u);
    EXPECT_EQ(Text::FindNoCase("x\xFFZZ", "zz"), 2u);
    // Half of a folded character is no match: "ß" folds to "ss".
    EXPECT_EQ(Text::FindNoCase("aß", "sa"), std::string::npos);
    EXPECT_TRUE(Text::ContainsNoCase("Sigur Rós", "RÓS"));
    // Case is ignored but accents are not: "ó" and "o" stay different letters.
    EXPECT_FALSE(Text::ContainsNoCase("Sigur Rós", "ros"));
}

TEST(Text, SortsManyNamesByFoldedKeys)
{
    // Fold once per item, then sort by plain byte comparison; the order must
    // agree with CompareNoCase everywhere.
    std::mt19937 rng(7);
    // "ß" and "SS" share a fold, as do "σ" and "Σ", so different strings often get equal keys.
    const char* const aszParts[] = {"a", "B", "é", "Ö", "ß", "SS", "σ", "Σ", "z", "Ж", " "};
    std::vector<std::pair<std::string, std::string>> vec;
    for (int i = 0; i < 100000; ++i) {
        std::string str;
        const int n = 1 + static_cast<int>(rng() % 6);
        for (int k = 0; k < n; ++k)
            str += aszParts[rng() % std::size(aszParts)];
        vec.emplace_back(Text::Fold(str), str);
    }
    // Only the key is compared. Items with equal keys may land in any order, which is why the
    // check below accepts 0 as well as a negative result.
    std::sort(vec.begin(), vec.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (std::size_t i = 1; i < vec.size(); ++i)
        ASSERT_LE(Text::CompareNoCase(vec[i - 1].second, vec[i].second), 0)
            << vec[i - 1].second << " / " << vec[i].second;
}

} // namespace

TEST(Text, ShownAndExportedTexts)
{
    struct Case {
        const char* szIn;
        const char* szShown;
        const char* szExport;
        bool bControl;
    };
    // A control character becomes one space even when it takes two bytes, as C2 85 does. In
    // exports each malformed byte here gets its own U+FFFD (EF BF BD), so FF FE yields two; such
    // bytes do not count as controls.
    const Case cases[] = {
        {"plain", "plain", "plain", false},
        {"a\tb\nc\r", "a b c ", "a b c ", true},
        {"del\x7f" "c1\xc2\x85!", "del c1 !", "del c1 !", true},
        {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9", false},
        // Bytes that are not UTF-8 pass through shown texts, never exports.
        {"caf\xe9\n", "caf\xe9 ", "caf\xef\xbf\xbd ", true},
        {"\xff\xfe", "\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd", false},
        {"", "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.szIn);
        EXPECT_EQ(Text::Shown(c.szIn), c.szShown);
        EXPECT_EQ(Text::ExportField(c.szIn), c.szExport);
        // Checks validity alone; the repaired content is covered by the export column.
        EXPECT_TRUE(Text::IsValidUtf8(Text::ValidUtf8(c.szIn)));
        EXPECT_EQ(Text::HasControl(c.szIn), c.bControl);
    }
}
