#include "host/pcxconvert/interrupt_cleanup.h"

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

sigset_t InterruptSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    return signals;
}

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
    sigset_t signals = InterruptSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread(Watch, signals).detach();
}

int MakeRegisteredTemporary(std::string& pattern) {
    Registry& registry = TheRegistry();
    std::lock_guard hold(registry.lock);
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) registry.temporaries.insert(pattern);
    return fd;
}

void ForgetTemporary(const std::string& path) {
    Registry& registry = TheRegistry();
    std::lock_guard hold(registry.lock);
    registry.temporaries.erase(path);
}

}  // namespace pcxhost
