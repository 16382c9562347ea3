/*
 * Holds the owner window and the busy flag as globals, and builds the fonts and the sort menu used
 * around them. The wait cursor is one entry on Qt's override cursor stack, which UpdateBusyCursor
 * pushes and pops to match g_bListBusy. A full cycle is BeginWaitCursor, EndWaitCursor, clearing
 * the flag, then UpdateBusyCursor, which alone removes the entry.
 */
#include "controls/Widgets.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QActionGroup>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

QWidget* g_hwndMain = nullptr;
std::atomic<bool> g_bListBusy{false};

QFont PixelFont(const std::string& strFace, int nPixelHeight, bool bBold)
{
    QFont fnt(QString::fromStdString(strFace));
    fnt.setPixelSize(nPixelHeight > 0 ? nPixelHeight : 1);
    fnt.setWeight(bBold ? QFont::Bold : QFont::Normal);
    fnt.setStyleStrategy(QFont::PreferAntialias);
    return fnt;
}

std::unique_ptr<QFont> MakeFont(const std::string& strFace, int nHeight, bool bBold)
{
    return std::make_unique<QFont>(PixelFont(strFace, nHeight, bBold));
}

void EnableChildWindows(QWidget* pParent, const std::set<QWidget*>& setExceptions, bool bEnable)
{
    if (!pParent)
        return;
    for (QObject* pObject : pParent->children()) {
        auto* pChild = qobject_cast<QWidget*>(pObject);
        // The children of a widget also include layouts and other plain objects, which cannot be
        // enabled or disabled.
        if (!pChild)
            continue;
        if (!setExceptions.count(pChild))
            pChild->setEnabled(bEnable);
        EnableChildWindows(pChild, setExceptions, bEnable);
    }
}

QMenu* BuildSortByMenu(const QStringList& lstHeadings, int nCurrent, QMenu* pMenu, int nFirstId)
{
    auto* pSubMenu = new QMenu(QStringLiteral("Sort By"), pMenu);
    // The columns are one exclusive choice, so the style marks the current
    // one only; separate checkable items would each show an empty box.
    auto* pGroup = new QActionGroup(pSubMenu);
    pGroup->setExclusive(true);
    for (int i = 0; i < lstHeadings.size(); ++i) {
        QAction* pAction = pSubMenu->addAction(lstHeadings[i].left(256));
        // With nFirstId 100 the third column gets 102.
        pAction->setData(nFirstId + i);
        pAction->setCheckable(true);
        // An nCurrent outside the columns, such as -1, leaves every item unchecked.
        pAction->setChecked(i == nCurrent);
        pGroup->addAction(pAction);
    }
    // Without a pMenu the submenu has no parent, and the caller has to delete it.
    if (pMenu) {
        pMenu->addSeparator();
        pMenu->addMenu(pSubMenu);
    }
    return pSubMenu;
}

QCursor BeginWaitCursor()
{
    // The flag comes first because UpdateBusyCursor reads it to decide what to show.
    g_bListBusy = true;
    UpdateBusyCursor();
    // Moving the pointer to where it is makes the new shape show at once.
    QCursor::setPos(QCursor::pos());
    return QCursor(Qt::WaitCursor);
}

QCursor EndWaitCursor()
{
    // The flag stays set; the caller clears it and calls UpdateBusyCursor.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(QCursor(Qt::ArrowCursor));
    return QCursor(Qt::ArrowCursor);
}

void UpdateBusyCursor()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    const bool bBusy = g_bListBusy;
    // Remembers whether the entry is on the stack, so repeated calls push it once and pop it once.
    static bool s_bShown = false;
    if (bBusy && !s_bShown) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        s_bShown = true;
    } else if (bBusy && s_bShown) {
        // Brings the wait shape back if EndWaitCursor has changed the entry to an arrow meanwhile.
        QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
    } else if (!bBusy && s_bShown) {
        QGuiApplication::restoreOverrideCursor();
        s_bShown = false;
    }
}
