#pragma once
// The plug-in's commands as the shell's menus list them (IShellCommands):
// their texts, keys and states, and what each one runs.

#include "plugin/Com.h"

#include <random>
#include <string>
#include <vector>

class CAlbumListCtrl;

// Every command with its state now, in menu order.
std::vector<ShellCommand> PluginCommands();
// S_FALSE when the command is unknown, disabled or finds nothing to do.
// Host failures propagate as HostError.
HRESULT RunPluginCommand(const std::string& strId);

// The album list of the pane shown; the overview's when another is shown
// or the details pane lists nothing.
CAlbumListCtrl* ShownAlbumList();

// A uniform pick among nCount list entries, never nExcluded when there is
// another (-1: none excluded). -1 when the list is empty.
int PickRandomAlbum(int nCount, int nExcluded, std::mt19937& rng);
// Play Random Album: plays a random album of the list in view, never the
// album played last when the list holds another. False when there is none.
bool PlayRandomAlbum();
// The generator Play Random Album draws from; tests seed it.
std::mt19937& RandomAlbumGenerator();
