#pragma once
// Passwords the shell keeps (the MPD server's): in the desktop's secret
// service through QtKeychain when one runs, else in memory for this session
// only. Never in the settings file.

#include <string>

enum class SecretPlace { Lasting, Session };

// Keeps the password under the key; an empty password forgets it. Says
// where it went.
SecretPlace KeepSecret(const std::string& strKey, const std::string& strPassword);
// The password kept under the key this session or in the secret service;
// "" when none.
std::string FindSecret(const std::string& strKey);
