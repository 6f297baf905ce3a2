#include "host/kit/interrupt_cleanup.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <set>
#include <thread>

namespace pcxhost {
namespace {

struct Registry {
    std::mutex lock;
    std::set<std::string> temporaries;
};

// Never destroyed: the watcher may still need it while the program exits.
Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// The signals the watcher takes (see the header).
sigset_t EndingSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                       SIGPROF, SIGXCPU, SIGXFSZ, SIGIO, SIGPWR, SIGSTKFLT})
        sigaddset(&signals, signal);
    for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&signals, signal);
    return signals;
}

// Set once, before the first handler is installed.
pthread_t watcher;

// Runs in whichever thread the signal found: hands the signal on, and holds the thread until
// the watcher ends the process, so that the thread cannot end it first another way (a write
// past `ulimit -f` fails, and its failure would be reported). A signal meant for the process
// goes to any thread that does not block it, SIGXFSZ to the thread whose write went past the
// limit; the watcher blocks them all, and takes them by sigwait alone. The thread held may hold
// any lock but the registry's (see Registered): the watcher takes no other.
void HandOn(int signal) {
    pthread_kill(watcher, signal);
    for (;;) pause();
}

// The registry's lock, held with the ending signals blocked in this thread.
class Registered {
  public:
    Registered() : registry_(TheRegistry()) {
        const sigset_t signals = EndingSignals();
        pthread_sigmask(SIG_BLOCK, &signals, &before_);
        registry_.lock.lock();
    }
    ~Registered() {
        registry_.lock.unlock();
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    Registered(const Registered&) = delete;
    Registered& operator=(const Registered&) = delete;
    std::set<std::string>& temporaries() { return registry_.temporaries; }

  private:
    Registry& registry_;
    sigset_t before_;
};

[[noreturn]] void Watch(sigset_t signals) {
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    Registry& registry = TheRegistry();
    // Held until the end: no worker makes or renames a temporary from now on.
    registry.lock.lock();
    for (const std::string& path : registry.temporaries) unlink(path.c_str());
    // Die of the signal itself, so that the caller sees how the program ended.
    ::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace

void RemoveTemporariesOnInterrupt() {
    const sigset_t signals = EndingSignals();
    sigset_t before;
    pthread_sigmask(SIG_BLOCK, &signals, &before);
    // The watcher starts with the signals blocked, and keeps them so.
    std::thread thread(Watch, signals);
    watcher = thread.native_handle();
    thread.detach();
    struct sigaction handOn {};
    handOn.sa_handler = HandOn;
    handOn.sa_flags = SA_RESTART;
    sigemptyset(&handOn.sa_mask);
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction current {};
        if (sigismember(&signals, signal) != 1 || sigaction(signal, nullptr, &current) != 0)
            continue;
        if (current.sa_handler != SIG_IGN) sigaction(signal, &handOn, nullptr);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

int MakeRegisteredTemporary(std::string& pattern) {
    Registered registered;
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) registered.temporaries().insert(pattern);
    return fd;
}

void ForgetTemporary(const std::string& path) {
    Registered registered;
    registered.temporaries().erase(path);
}

}  // namespace pcxhost
