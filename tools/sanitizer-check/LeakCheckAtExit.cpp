// Ends with a thread that owns a dynamic TLS block still running, as a
// window test ends with the display libraries' threads: LeakSanitizer's
// check at exit must finish, not crash in its tracer.
//
//   sanitizer_leak_check_at_exit <module>

#include <dlfcn.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* module = dlopen(argv[1], RTLD_NOW);
    if (!module) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto touch = reinterpret_cast<long* (*)()>(dlsym(module, "touchThreadLocal"));
    if (!touch) return 2;
    std::mutex mutex;
    std::condition_variable changed;
    bool touched = false;
    std::thread([&] {
        touch();
        {
            std::lock_guard lock(mutex);
            touched = true;
            changed.notify_all();
        }
        // Runs until the process ends, touching nothing of main's.
        for (;;) pause();
    }).detach();
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return touched; });
    return 0;
}
