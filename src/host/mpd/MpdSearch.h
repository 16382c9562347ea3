/*
 * Presents a finished song index as a file list addressed by position, sharing the index rather
 * than copying it.
 */
#pragma once
// A search's answer: the files of one listing (CMpdCore::List).

#include "host/mpd/MpdCore.h"
#include "host/mpd/MpdFile.h"

#include <cstdint>
#include <memory>

namespace Mpd {

class CMpdFileList : public MJFileList {
public:
    explicit CMpdFileList(std::shared_ptr<MpdIndex> pIndex) : m_pIndex(std::move(pIndex)) {}
    std::int32_t GetCount() override { return static_cast<std::int32_t>(m_pIndex->vecFiles.size()); }
    MJFilePtr GetFile(std::int32_t nIndex) override
    {
        // The sign is tested first, because a negative index cast to size_t would become a huge
        // number.
        if (nIndex < 0 || static_cast<std::size_t>(nIndex) >= m_pIndex->vecFiles.size())
            throw HostError(E_INVALIDARG, "file index out of range");
        return m_pIndex->vecFiles[static_cast<std::size_t>(nIndex)];
    }

private:
    std::shared_ptr<MpdIndex> m_pIndex;
};

} // namespace Mpd
