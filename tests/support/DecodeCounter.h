#pragma once
// Counts the picture decodes of the artwork layer while it lives: those on
// the GUI thread and those on other threads.

#include "artwork/ArtworkLists.h"

#include <atomic>
#include <memory>

class CDecodeCounter {
public:
    CDecodeCounter()
    {
        auto pGui = m_pGui, pOther = m_pOther;
        SetArtworkProbe({[pGui, pOther] { ++*(IsGuiThread() ? pGui : pOther); }, {}});
    }
    ~CDecodeCounter() { SetArtworkProbe({}); }
    CDecodeCounter(const CDecodeCounter&) = delete;
    CDecodeCounter& operator=(const CDecodeCounter&) = delete;

    int OnGui() const { return *m_pGui; }
    int Elsewhere() const { return *m_pOther; }

private:
    std::shared_ptr<std::atomic<int>> m_pGui = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> m_pOther = std::make_shared<std::atomic<int>>(0);
};
