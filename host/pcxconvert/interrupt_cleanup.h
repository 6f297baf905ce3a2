// Keeps the names of the temporary files in progress, and removes them when the program is
// interrupted (SIGINT, SIGTERM, SIGHUP) before it dies of the signal.
#pragma once

#include <string>

namespace pcxhost {

// Call once, in main, before any other thread starts: it blocks the signals in every thread and
// leaves them to one watcher thread of its own.
void RemoveTemporariesOnInterrupt();

// Makes a new file from `pattern` (a path ending in XXXXXX, which mkostemp fills in) and
// registers it for removal, both under the lock that the watcher takes: an interrupt never finds
// a file made but not yet registered. Answers the descriptor, or -1 with errno set.
int MakeRegisteredTemporary(std::string& pattern);

// The file is committed or removed: an interrupt no longer removes it.
void ForgetTemporary(const std::string& path);

}  // namespace pcxhost
