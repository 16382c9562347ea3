/*
 * Compiles a search text into a list of terms in one left-to-right pass, then tests a file's
 * values against that list. The constructor does all the parsing and checking, so Matches works on
 * terms whose field, value and year range are already valid and raises no syntax errors itself.
 * Each syntax fault goes through one throwing helper, which ends construction, so a half-compiled
 * object never reaches a caller. CheckCriteriaText runs the same constructor to turn a fault into
 * text.
 */
#include "host/api/Criteria.h"

#include "host/api/HostApi.h"
#include "platform/Text.h"

#include <charconv>

namespace {

// The same four characters separate terms and end unquoted values; other bytes, such as those of a
// non-breaking space, stay part of a word.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Callers rely on this not returning: they go on to use positions and years that are valid only if
// the check before passed.
[[noreturn]] void Malformed(const std::string& strWhat)
{
    throw HostError(E_INVALIDARG, "Invalid search criteria: " + strWhat);
}

// On an unknown name the output is left untouched. "title" is an alias that yields the same field
// as "name".
bool FieldByName(std::string_view strName, CCriteria::Field& field)
{
    static const struct { const char* szName; CCriteria::Field field; } s_aFields[] = {
        {"artist", CCriteria::Field::Artist}, {"album", CCriteria::Field::Album},
        {"name", CCriteria::Field::Name},     {"title", CCriteria::Field::Name},
        {"genre", CCriteria::Field::Genre},   {"type", CCriteria::Field::Type},
        {"path", CCriteria::Field::Path},     {"comment", CCriteria::Field::Comment},
        {"year", CCriteria::Field::Year},
    };
    for (const auto& f : s_aFields) {
        if (Text::EqualsNoCase(strName, f.szName)) {
            field = f.field;
            return true;
        }
    }
    return false;
}

bool ParseYear(std::string_view s, std::int32_t& nYear)
{
    // Nine digits at most keep the value within 32 bits (999999999 fits), so the conversion below
    // cannot overflow and its result needs no check.
    if (s.empty() || s.size() > 9)
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    std::from_chars(s.data(), s.data() + s.size(), nYear);
    return true;
}

// Splits at the first dash: "1990-1999" gives 1990 and 1999. "-1999" and "1990-" fail because one
// side is empty, and "1990-1995-1999" fails because the second part still holds a dash.
void SetYearRange(CCriteria::Term& term)
{
    const std::string& s = term.strValue;
    const std::size_t nDash = s.find('-');
    if (nDash == std::string::npos) {
        if (!ParseYear(s, term.nYearFrom))
            Malformed("year must be a year or a range like 1990-1999, not \"" + s + "\"");
        term.nYearTo = term.nYearFrom;
        return;
    }
    if (!ParseYear(std::string_view(s).substr(0, nDash), term.nYearFrom)
        || !ParseYear(std::string_view(s).substr(nDash + 1), term.nYearTo))
        Malformed("year must be a year or a range like 1990-1999, not \"" + s + "\"");
    // Equal ends are allowed, so 1990-1990 means the same as 1990.
    if (term.nYearFrom > term.nYearTo)
        Malformed("year range \"" + s + "\" ends before it starts");
}

bool Contains(std::string_view strHaystack, const std::string& strNeedle)
{
    return Text::ContainsNoCase(strHaystack, strNeedle);
}

} // namespace

CCriteria::CCriteria(std::string_view s)
{
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        if (IsBlank(s[i])) {
            ++i;
            continue;
        }
        const std::size_t nStart = i;
        Term term;
        // A field name is the text before the first ':' of the term, unless a
        // quote comes first.
        std::size_t j = i;
        while (j < n && !IsBlank(s[j]) && s[j] != ':' && s[j] != '"')
            ++j;
        // Only the first colon splits: path:C:\Music has the value C:\Music, while a bare C:\Music
        // is rejected for the unknown field "C" and has to be quoted.
        bool bField = j < n && s[j] == ':';
        if (bField) {
            const std::string_view strName = s.substr(i, j - i);
            if (strName.empty())
                Malformed("a term starts with ':' but names no field");
            if (!FieldByName(strName, term.field))
                Malformed("unknown field \"" + std::string(strName)
                          + "\" (use artist, album, name, title, genre, type, path, comment or year)");
            i = j + 1;
        }
        if (i < n && s[i] == '"') {
            const std::size_t nClose = s.find('"', i + 1);
            if (nClose == std::string_view::npos)
                Malformed("unbalanced quote in \"" + std::string(s.substr(nStart)) + "\"");
            term.strValue = std::string(s.substr(i + 1, nClose - i - 1));
            i = nClose + 1;
            if (i < n && !IsBlank(s[i]))
                Malformed("a blank must follow the closing quote in \""
                          + std::string(s.substr(nStart)) + "\"");
        } else {
            j = i;
            while (j < n && !IsBlank(s[j])) {
                // Both cases throw; the search for a second quote only picks the message that
                // fits.
                if (s[j] == '"') {
                    if (s.find('"', j + 1) == std::string_view::npos)
                        Malformed("unbalanced quote in \"" + std::string(s.substr(nStart)) + "\"");
                    Malformed("a quote inside a word in \"" + std::string(s.substr(nStart))
                              + "\" (quote whole values: field:\"several words\")");
                }
                ++j;
            }
            term.strValue = std::string(s.substr(i, j - i));
            i = j;
        }
        // Catches "artist: Queen" too, since the blank after the colon ends the value at once.
        // Year terms therefore reach SetYearRange with a non-empty value.
        if (bField && term.strValue.empty())
            Malformed("no value after \"" + std::string(s.substr(nStart, s.find(':', nStart) - nStart + 1))
                      + "\"");
        if (term.field == Field::Year)
            SetYearRange(term);
        else if (term.strValue.empty())
            continue;  // a bare "" narrows nothing
        m_vecTerms.push_back(std::move(term));
    }
}

// Stops at the first term that fails; with no terms, every file matches.
bool CCriteria::Matches(const CriteriaFields& f) const
{
    for (const Term& t : m_vecTerms) {
        bool bMatch = false;
        switch (t.field) {
        // A word without a field does not look at type, comment or year; those need their field
        // named.
        case Field::Any:
            bMatch = Contains(f.strArtist, t.strValue) || Contains(f.strAlbum, t.strValue)
                  || Contains(f.strName, t.strValue) || Contains(f.strGenre, t.strValue)
                  || Contains(f.strPath, t.strValue);
            break;
        case Field::Artist: bMatch = Contains(f.strArtist, t.strValue); break;
        case Field::Album: bMatch = Contains(f.strAlbum, t.strValue); break;
        case Field::Name: bMatch = Contains(f.strName, t.strValue); break;
        case Field::Genre: bMatch = Contains(f.strGenre, t.strValue); break;
        case Field::Type: bMatch = Contains(f.strType, t.strValue); break;
        case Field::Path: bMatch = Contains(f.strPath, t.strValue); break;
        case Field::Comment: bMatch = Contains(f.strComment, t.strValue); break;
        case Field::Year: bMatch = f.nYear >= t.nYearFrom && f.nYear <= t.nYearTo; break;
        }
        if (!bMatch)
            return false;
    }
    return true;
}

std::string CheckCriteriaText(std::string_view strCriteria)
{
    // The compiled object is dropped, as only success or failure counts. Exceptions other than
    // HostError pass on to the caller.
    try {
        CCriteria criteria(strCriteria);
        return {};
    } catch (const HostError& e) {
        return e.what();
    }
}
