#pragma once
// What a test reads of a menu: each entry's text (a submenu's title), its
// command id, whether it is enabled, whether it is a separator, the mark
// the style draws beside it and whether that mark is set.

#include <QtGui/QActionGroup>
#include <QtWidgets/QMenu>

#include <string>
#include <vector>

// As QMenu tells the style: none for a plain item, a radio mark for one of
// an exclusive group (drawn only when set), else a check box (drawn empty
// when clear).
enum class MenuMark { None, Radio, CheckBox };

struct MenuItem {
    std::string strText;
    int nId;
    bool bEnabled;
    bool bSeparator;
    MenuMark eMark;
    bool bChecked;
};

inline MenuMark MarkOf(const QAction* p)
{
    if (!p->isCheckable())
        return MenuMark::None;
    const QActionGroup* pGroup = p->actionGroup();
    return pGroup && pGroup->isExclusive() ? MenuMark::Radio : MenuMark::CheckBox;
}

inline std::vector<MenuItem> Items(QMenu* pMenu)
{
    std::vector<MenuItem> vec;
    for (QAction* p : pMenu->actions())
        vec.push_back({p->menu() ? p->menu()->title().toStdString() : p->text().toStdString(),
                       p->data().toInt(), p->isEnabled(), p->isSeparator(), MarkOf(p), p->isChecked()});
    return vec;
}
