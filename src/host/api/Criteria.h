#pragma once
// The library search language shared by the hosts that search themselves.
//
//   empty                      every file
//   word                       artist, album, name, genre or path contains it
//   field:value                that field contains value
//   field:"several words"      the same with blanks in the value
//   year:1975  year:1990-1999  one year or an inclusive range
//
// Fields: artist, album, name (or title), genre, type, path, comment, year.
// Terms are separated by blanks and all must match; text matching ignores
// case and finds substrings. A malformed text raises HostError(E_INVALIDARG)
// saying what is wrong.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// One file's values as the matcher sees them; the caller keeps the texts
// alive during Matches().
struct CriteriaFields {
    std::string_view strArtist;
    std::string_view strAlbum;
    std::string_view strName;
    std::string_view strGenre;
    std::string_view strType;
    std::string_view strPath;
    std::string_view strComment;
    std::int32_t nYear = 0;
};

// "" when the text compiles, else what is wrong with it.
std::string CheckCriteriaText(std::string_view strCriteria);

class CCriteria {
public:
    enum class Field { Any, Artist, Album, Name, Genre, Type, Path, Comment, Year };

    struct Term {
        Field field = Field::Any;
        std::string strValue;   // as typed, without quotes (text fields)
        std::int32_t nYearFrom = 0;  // year terms: inclusive range
        std::int32_t nYearTo = 0;
    };

    // Compiles the text; throws HostError(E_INVALIDARG) when it is malformed.
    explicit CCriteria(std::string_view strCriteria);

    bool IsEmpty() const { return m_vecTerms.empty(); }
    bool Matches(const CriteriaFields& fields) const;
    const std::vector<Term>& Terms() const { return m_vecTerms; }

private:
    std::vector<Term> m_vecTerms;
};
