// The search language: any text either compiles or raises HostError; a
// compiled text matches a file made to hold every term's value.

#include "FuzzSupport.h"

#include "host/api/Criteria.h"
#include "host/api/HostApi.h"

#include <algorithm>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strText(reinterpret_cast<const char*>(pData), nSize);
    try {
        const CCriteria criteria(strText);
        // One text per field holding each of its terms' values, blank
        // separated; the intersection of the year ranges.
        std::string astrField[9];
        std::int32_t nYearFrom = INT32_MIN;
        std::int32_t nYearTo = INT32_MAX;
        for (const CCriteria::Term& term : criteria.Terms()) {
            if (term.field == CCriteria::Field::Year) {
                nYearFrom = std::max(nYearFrom, term.nYearFrom);
                nYearTo = std::min(nYearTo, term.nYearTo);
            } else {
                std::string& str = astrField[static_cast<int>(term.field)];
                str += ' ';
                str += term.strValue;
            }
        }
        if (nYearFrom > nYearTo)
            return 0;  // no year satisfies every range
        using F = CCriteria::Field;
        auto text = [&](F f) { return std::string_view(astrField[static_cast<int>(f)]); };
        // "Any" terms look at the artist among others.
        const std::string strArtist = astrField[static_cast<int>(F::Artist)] + astrField[static_cast<int>(F::Any)];
        CriteriaFields fields;
        fields.strArtist = strArtist;
        fields.strAlbum = text(F::Album);
        fields.strName = text(F::Name);
        fields.strGenre = text(F::Genre);
        fields.strType = text(F::Type);
        fields.strPath = text(F::Path);
        fields.strComment = text(F::Comment);
        fields.nYear = nYearFrom == INT32_MIN ? 0 : nYearFrom;
        FUZZ_CHECK(criteria.Matches(fields));
    } catch (const HostError& e) {
        FUZZ_CHECK(e.Code() == E_INVALIDARG && e.what()[0] != '\0');
    }
    return 0;
}
