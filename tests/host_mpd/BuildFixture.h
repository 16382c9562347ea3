#pragma once
// What a database build test sets up around its mpd: the messages shown
// caught in a list, default database settings with the file in strHome,
// and all of it undone after.

#include "core/SleeveryCore.h"
#include "database/Database.h"
#include "platform/MessageBox.h"

#include <string>
#include <vector>

inline void StartBuildTest(std::vector<std::string>& vecMessages, const std::string& strHome)
{
    MessageBox::SetHandler([&vecMessages](const MessageBox::Request& request) {
        vecMessages.push_back(request.strText);
        return static_cast<int>(MessageBox::IDOK);
    });
    DatabaseSettings().SetDefaults();
    DatabaseSettings().m_strLastUsed = strHome + "/albums.sl2";
}

inline void EndBuildTest()
{
    ClearDatabase(false);
    Core().m_pMJHost.reset();
    MessageBox::SetHandler(nullptr);
}
