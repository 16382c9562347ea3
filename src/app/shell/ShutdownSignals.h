#pragma once
// SIGTERM (a desktop's logout), SIGINT and SIGHUP end the program like
// closing its window: the handler only writes a byte to a pipe, and the
// event loop closes the window, so the plug-in terminates and writes its
// settings as it does on any normal exit.

#include <functional>

// Installs the handlers; fnShutDown runs on the GUI thread, from the main
// event loop, once per signal. Call after the application object exists.
void InstallShutdownSignals(std::function<void()> fnShutDown);
