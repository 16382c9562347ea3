/*
 * Keeps a depth count, so that the first Lock records the window's state and the Unlock that
 * returns the count to zero puts it back.
 */
#include "controls/RedrawLock.h"

#include <QtWidgets/QWidget>

void RedrawLock::Lock()
{
    if (m_nDepth++ > 0 || !m_pWindow)
        return;
    m_bWasVisible = m_pWindow->isVisible();
    if (m_bWasVisible)
        m_pWindow->setUpdatesEnabled(false);
    m_bWasEnabled = m_pWindow->isEnabled();
    if (m_bWasEnabled)
        m_pWindow->setEnabled(false);
}

void RedrawLock::Unlock()
{
    // An Unlock without a Lock is ignored, keeping the count from going negative.
    if (m_nDepth == 0)
        return;
    if (--m_nDepth > 0 || !m_pWindow)
        return;
    if (m_bWasEnabled)
        m_pWindow->setEnabled(true);
    if (m_bWasVisible)
        m_pWindow->setUpdatesEnabled(true);
    m_pWindow->update();
}
