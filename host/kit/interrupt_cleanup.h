// Keeps the names of the temporary files in progress, and removes them when a signal ends the
// program, before it dies of that signal.
//
// The signals: every one whose default action ends the process and that comes from outside it
// or from its writes: SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
// SIGPROF, SIGXCPU, SIGXFSZ (a write past `ulimit -f`), SIGIO, SIGPWR, SIGSTKFLT and the
// real-time signals. A signal ignored when the program starts (nohup) stays ignored. Not among
// them: SIGKILL and SIGSTOP, which no process can catch; SIGPIPE, which the program ignores (a
// closed reader is a write error; the program then ends by SIGPIPE itself); and the faults of
// its own code (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT), which mean a bug and
// keep their default action. What those leave behind, a later run removes (TemporaryFile).
#pragma once

#include <string>

namespace pcxhost {

// Call once, in main, before any other thread starts: starts the watcher thread that removes
// the temporaries, and hands it every signal above, whichever thread the signal finds.
void RemoveTemporariesOnInterrupt();

// Makes a new file from `pattern` (a path ending in XXXXXX, which mkostemp fills in) and
// registers it for removal, both under the lock that the watcher takes: an interrupt never finds
// a file made but not yet registered. Answers the descriptor, or -1 with errno set.
int MakeRegisteredTemporary(std::string& pattern);

// The file is committed or removed: an interrupt no longer removes it.
void ForgetTemporary(const std::string& path);

}  // namespace pcxhost
