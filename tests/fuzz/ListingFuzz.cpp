// The listing reader: any text gives a host (or HostError); the files it
// holds, written out again with the listing's escapes, read back to the same
// values without a complaint.

#include "FuzzSupport.h"

#include "host/listing/ListingHost.h"

#include <string>
#include <vector>

namespace {

const char* const kHeader =
    "path\tartist\talbum\tname\tgenre\ttype\tcomment\tcustom1\tcustom2\tcustom3\tlyrics\tnotes\t"
    "duration\tyear\tbitrate\ttrack\trating\tplaycount\n";

// One file's values in the order of kHeader.
std::vector<std::string> Values(MJFile& file)
{
    // The order must follow kHeader, since values are matched to columns by position. Numbers
    // become decimal text so that one vector can be both compared and written.
    return {file.GetFilename(), file.GetArtist(), file.GetAlbum(), file.GetName(), file.GetGenre(),
            file.GetType(), file.GetComment(), file.GetCustom1(), file.GetCustom2(), file.GetCustom3(),
            file.GetLyrics(), file.GetNotes(), std::to_string(file.GetDuration()),
            std::to_string(file.GetYear()), std::to_string(file.GetBitrate()),
            std::to_string(file.GetTrackNumber()), std::to_string(file.GetRating()),
            std::to_string(file.GetPlayCounter())};
}

std::vector<std::vector<std::string>> AllValues(CListingHost& host)
{
    std::vector<std::vector<std::string>> vec;
    // The empty text selects the whole library; the caller checks the number found against
    // FileCount.
    const MJFileListPtr pList = host.Search("");
    for (std::int32_t i = 0; i < pList->GetCount(); ++i)
        vec.push_back(Values(*pList->GetFile(i)));
    return vec;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    std::shared_ptr<CListingHost> pHost;
    try {
        pHost = CListingHost::FromText(std::string_view(reinterpret_cast<const char*>(pData), nSize), "fuzz");
    } catch (const HostError& e) {
        // A refused text is a valid outcome provided the error says something, and there is no
        // host to check further.
        FUZZ_CHECK(e.what()[0] != '\0');
        return 0;
    }
    const auto vecFiles = AllValues(*pHost);
    FUZZ_CHECK(static_cast<std::int32_t>(vecFiles.size()) == pHost->FileCount());

    std::string strText = kHeader;
    for (const auto& vecValues : vecFiles) {
        for (std::size_t i = 0; i < vecValues.size(); ++i) {
            // The tab goes before each value but the first, so a row has as many columns as the
            // header.
            if (i)
                strText += '\t';
            // A raw tab or line feed inside a value would be read as the end of its column or row.
            strText += CListingHost::Escape(vecValues[i]);
        }
        strText += '\n';
    }
    const auto pAgain = CListingHost::FromText(strText, "written again");
    FUZZ_CHECK(pAgain->Diagnostics().empty());
    // Vectors compare in order, so the files must come back in the same sequence, too.
    FUZZ_CHECK(AllValues(*pAgain) == vecFiles);
    return 0;
}
