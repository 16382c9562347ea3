#pragma once
// A nesting redraw lock: the outermost lock suspends painting (if the window
// is visible) and input (if enabled); the matching unlock restores both as
// they were and repaints once. Inner locks only count.

class QWidget;

class RedrawLock {
public:
    explicit RedrawLock(QWidget* pWindow = nullptr) : m_pWindow(pWindow) {}
    void SetWindow(QWidget* pWindow) { m_pWindow = pWindow; }
    void Lock();
    void Unlock();
    int Depth() const { return m_nDepth; }

    // Locks for the lifetime of the guard.
    class Guard {
    public:
        explicit Guard(RedrawLock& lock) : m_lock(lock) { m_lock.Lock(); }
        ~Guard() { m_lock.Unlock(); }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        RedrawLock& m_lock;
    };

private:
    QWidget* m_pWindow;
    int m_nDepth = 0;
    bool m_bWasVisible = false;
    bool m_bWasEnabled = false;
};
