/*
 * Checks the search language of CCriteria. A criteria string is parsed in the constructor, which
 * raises HostError for malformed text; the compiled terms are then tested against a CriteriaFields
 * record by Matches(). One table holds strings with their expected match on a shared sample track,
 * a second holds malformed strings with a part of the message each must give. Two plain tests look
 * at a track without a year and at the compiled terms themselves.
 */
#include "host/api/Criteria.h"
#include "host/api/HostApi.h"

#include <gtest/gtest.h>

namespace {

// The expected results in the match table depend on these exact texts. A new value here can turn a
// "no match" row into a match, for instance a comment word that also occurs in the album.
CriteriaFields Sample()
{
    CriteriaFields f;
    f.strArtist = "Tobin Marrowby";
    f.strAlbum = "Harrowdene";
    f.strName = "Part One";
    f.strGenre = "New Age";
    f.strType = "MP3";
    f.strPath = "/music/Tobin Marrowby/Harrowdene/01 - Part One.mp3";
    f.strComment = "Recorded live in Ödenburg";
    f.nYear = 1975;
    return f;
}

struct MatchCase {
    const char* szCriteria;
    bool bMatch;
};

class CriteriaMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(CriteriaMatch, Table)
{
    const MatchCase& c = GetParam();
    const CCriteria criteria(c.szCriteria);
    // The criteria text is streamed into the failure message because the table rows have no names
    // of their own.
    EXPECT_EQ(criteria.Matches(Sample()), c.bMatch) << "criteria: " << c.szCriteria;
}

// Year ranges include both ends: 1975 lies in 1970-1979 and also in 1975-1975, but not in
// 1976-1999. Empty text, blanks and an empty quoted phrase put no condition on the track, so they
// match.
INSTANTIATE_TEST_SUITE_P(Criteria, CriteriaMatch, testing::Values(
    MatchCase{"", true},
    MatchCase{"   ", true},
    MatchCase{"harrow", true},              // bare word: album
    MatchCase{"MARROW", true},              // bare word: artist, any case
    MatchCase{"age", true},                 // bare word: genre
    MatchCase{"music", true},               // bare word: path
    MatchCase{"live", false},               // bare words never look at the comment
    MatchCase{"mp3", true},                 // ... but the path ends in .mp3
    MatchCase{"harrow tobin", true},        // every term must match
    MatchCase{"harrow zebra", false},
    MatchCase{"artist:tobin", true},
    MatchCase{"Artist:harrowdene", false},  // field names ignore case; album text is not the artist
    MatchCase{"artist:\"tobin marrowby\"", true},
    MatchCase{"artist:\"marrowby tobin\"", false},
    MatchCase{"album:DENE", true},
    MatchCase{"name:\"part one\"", true},
    MatchCase{"title:one", true},
    MatchCase{"genre:\"new age\"", true},
    MatchCase{"genre:rock", false},
    MatchCase{"type:mp", true},
    MatchCase{"type:flac", false},
    MatchCase{"path:/music/tobin", true},
    MatchCase{"comment:ÖDENBURG", true},    // Unicode case folding
    MatchCase{"comment:live artist:tobin", true},
    MatchCase{"year:1975", true},
    MatchCase{"year:1976", false},
    MatchCase{"year:1970-1979", true},
    MatchCase{"year:1975-1975", true},
    MatchCase{"year:1976-1999", false},
    MatchCase{"\"part one\"", true},        // a quoted bare phrase
    MatchCase{"\"one part\"", false},
    MatchCase{"\"\"", true}));

// A year of 0 fails a year term but does not keep the track from matching on its texts.
TEST(Criteria, YearZeroMatchesNoYearTerm)
{
    CriteriaFields f = Sample();
    f.nYear = 0;
    EXPECT_FALSE(CCriteria("year:1975").Matches(f));
    EXPECT_TRUE(CCriteria("harrow").Matches(f));
}

// Blanks inside quotes belong to the value, while the two blanks before "year" separate terms
// without producing an empty one.
TEST(Criteria, TermsAreCompiledOnce)
{
    const CCriteria criteria("artist:\"a b\"  year:1990-1999 word");
    ASSERT_EQ(criteria.Terms().size(), 3u);
    EXPECT_EQ(criteria.Terms()[0].field, CCriteria::Field::Artist);
    EXPECT_EQ(criteria.Terms()[0].strValue, "a b");
    EXPECT_EQ(criteria.Terms()[1].field, CCriteria::Field::Year);
    EXPECT_EQ(criteria.Terms()[1].nYearFrom, 1990);
    EXPECT_EQ(criteria.Terms()[1].nYearTo, 1999);
    EXPECT_EQ(criteria.Terms()[2].field, CCriteria::Field::Any);
    EXPECT_EQ(criteria.Terms()[2].strValue, "word");
}

struct ErrorCase {
    const char* szCriteria;
    const char* szMessagePart;
};

class CriteriaError : public testing::TestWithParam<ErrorCase> {};

TEST_P(CriteriaError, RaisesInvalidArgumentSayingWhy)
{
    const ErrorCase& c = GetParam();
    try {
        CCriteria criteria(c.szCriteria);
        // Reached when the constructor accepts the text; parsing must fail there, before any
        // Matches() call.
        FAIL() << "no error for: " << c.szCriteria;
    } catch (const HostError& e) {
        EXPECT_EQ(e.Code(), E_INVALIDARG);
        // The table gives just a fragment of the message, so the wording around it may change.
        EXPECT_NE(std::string(e.what()).find(c.szMessagePart), std::string::npos)
            << "message: " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Criteria, CriteriaError, testing::Values(
    ErrorCase{"artist:\"tobin", "unbalanced quote"},
    ErrorCase{"\"part one", "unbalanced quote"},
    ErrorCase{"12\"", "unbalanced quote"},
    ErrorCase{"ab\"cd\"", "a quote inside a word"},
    ErrorCase{"artist:\"a\"b", "closing quote"},
    ErrorCase{"composer:bach", "unknown field \"composer\""},
    ErrorCase{":x", "names no field"},
    ErrorCase{"artist:", "no value"},
    ErrorCase{"year:nineteen", "year must be"},
    ErrorCase{"year:1990-", "year must be"},
    ErrorCase{"year:-1990", "year must be"},
    ErrorCase{"year:1999-1990", "ends before it starts"},
    ErrorCase{"year:", "no value"}));

} // namespace
