#pragma once
// The command a pop-up menu gives. Tests install a runner that answers in
// place of the user.

#include <QtWidgets/QMenu>

#include <functional>

// The runner's answer when one is set, else the data of the action the user
// picks at the global point fnWhere() gives (0: none picked).
template <class FnWhere>
int ChooseMenuCommand(QMenu* pMenu, const std::function<int(QMenu*)>& fnRunner, FnWhere fnWhere)
{
    if (fnRunner)
        return fnRunner(pMenu);
    if (QAction* pAction = pMenu->exec(fnWhere()))
        return pAction->data().toInt();
    return 0;
}
