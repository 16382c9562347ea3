#pragma once
// What a test reads of a menu: each entry's text (a submenu's title), its
// command id, whether it is enabled and whether it is a separator.

#include <QtWidgets/QMenu>

#include <string>
#include <vector>

struct MenuItem {
    std::string strText;
    int nId;
    bool bEnabled;
    bool bSeparator;
};

inline std::vector<MenuItem> Items(QMenu* pMenu)
{
    std::vector<MenuItem> vec;
    for (QAction* p : pMenu->actions())
        vec.push_back({p->menu() ? p->menu()->title().toStdString() : p->text().toStdString(),
                       p->data().toInt(), p->isEnabled(), p->isSeparator()});
    return vec;
}
