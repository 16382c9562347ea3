// The settings file: any text loads (damaged lines skipped); what it holds,
// written and read back, gives the same keys and values, and writing that
// again gives the same text.

#include "FuzzSupport.h"

#include "platform/Registry.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

using namespace Registry;

namespace {

// Every key and value under the root: "ROOT\key\sub" -> "" for a key,
// "ROOT\key" + '\0' + name -> type and bytes for a value.
void Walk(Root hRoot, const std::string& strPath, std::map<std::string, std::string>& mapOut)
{
    const std::string strKey = std::string(RootName(hRoot)) + "\\" + strPath;
    mapOut[strKey];
    std::vector<std::string> vecNames;
    FUZZ_CHECK(EnumValues(hRoot, strPath, vecNames) == ERROR_SUCCESS);
    for (const std::string& strName : vecNames) {
        Type nType = 0;
        std::string strData;
        FUZZ_CHECK(QueryBytes(hRoot, strPath, strName, &nType, &strData) == ERROR_SUCCESS);
        mapOut[strKey + '\0' + strName] = std::to_string(nType) + ':' + strData;
    }
    std::vector<std::string> vecKeys;
    FUZZ_CHECK(EnumSubkeys(hRoot, strPath, vecKeys) == ERROR_SUCCESS);
    for (const std::string& strSub : vecKeys)
        Walk(hRoot, strPath.empty() ? strSub : strPath + "\\" + strSub, mapOut);
}

std::map<std::string, std::string> Everything()
{
    std::map<std::string, std::string> map;
    for (Root hRoot : {Root::ClassesRoot, Root::CurrentUser, Root::LocalMachine, Root::Users})
        Walk(hRoot, "", map);
    return map;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::setenv("SLEEVERY_CONFIG_DIR", FuzzDir().c_str(), 1);
    FuzzQuietMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::string strFile = FuzzDir() + "/registry.reg";
    FuzzWriteFile(strFile, pData, nSize);
    Reload();
    const auto mapFirst = Everything();
    const std::string strText = Serialize();

    FuzzWriteFile(strFile, reinterpret_cast<const std::uint8_t*>(strText.data()), strText.size());
    Reload();
    FUZZ_CHECK(Everything() == mapFirst);
    FUZZ_CHECK(Serialize() == strText);
    Reload();
    return 0;
}
