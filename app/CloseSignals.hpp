#pragma once

// SIGINT and SIGTERM ask the process to close instead of killing it, so a server stopped from
// the terminal or by a service manager still sends the shutdown event to its scripts and saves
// its settings. The handler only records the signal; the application polls it. It is installed
// with SA_RESETHAND: a second signal of the same kind ends the process the default way (for a
// run that no longer ticks).

// Installs the handlers once per process; later calls do nothing.
void installCloseSignalHandlers();

// The number of the first close signal received, 0 while none came.
int getReceivedCloseSignal();
