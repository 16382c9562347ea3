/*
 * Installs a read function in the shared artwork state that counts each matching read and holds
 * its thread on a condition variable until Open is called.
 */
#pragma once
// Holds the artwork layer's picture file reads while it lives (all, or
// those of one path), until opened.

#include "artwork/ArtworkState.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class CReadGate {
public:
    explicit CReadGate(std::string strOnly = std::string())
    {
        // The hook keeps its own reference to the state, so a reader that is still waking when the
        // gate is destroyed has a valid mutex to unlock.
        auto p = m_p;
        std::lock_guard<std::mutex> lock(Artwork().m_cs);
        Artwork().m_fnReadFile = [p, strOnly](const std::string& strPath) {
            if (strOnly.empty() || strPath == strOnly) {
                std::unique_lock<std::mutex> lock(p->cs);
                ++p->nBlocked;
                p->cv.notify_all();
                p->cv.wait(lock, [&] { return p->bOpen; });
            }
            return ReadPictureFile(strPath);
        };
    }
    ~CReadGate()
    {
        // Opens before taking the hook out, since clearing it would not wake a reader already
        // waiting inside.
        Open();
        std::lock_guard<std::mutex> lock(Artwork().m_cs);
        Artwork().m_fnReadFile = nullptr;
    }
    bool WaitBlocked()
    {
        std::unique_lock<std::mutex> lock(m_p->cs);
        return m_p->cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_p->nBlocked > 0; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_p->cs);
        m_p->bOpen = true;
        m_p->cv.notify_all();
    }

private:
    struct State {
        std::mutex cs;
        std::condition_variable cv;
        bool bOpen = false;
        int nBlocked = 0;
    };
    std::shared_ptr<State> m_p = std::make_shared<State>();
};
