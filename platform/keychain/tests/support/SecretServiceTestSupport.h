#pragma once
// Drives the desktop's Secret Service from tests run inside
// with-throwaway-keyring.sh: locks the keyring over D-Bus the way a session
// locker does, and watches the bus for anything that would ask the user.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <string>
#include <vector>

typedef struct _GDBusConnection GDBusConnection;

namespace nvk::test_support {

// True inside the throw-away keyring script (never the user's keyring).
bool throwawayKeyringPresent();

// Locks the default collection with the service's Lock method, which needs
// no prompt. Throws std::runtime_error when the service refuses.
void lockDefaultCollection();

// A monitor of the session bus recording the calls that unlock or prompt:
// the service's Unlock and any Prompt object's Prompt.
class PromptWatch {
public:
    PromptWatch();
    ~PromptWatch();
    PromptWatch(const PromptWatch&) = delete;
    PromptWatch& operator=(const PromptWatch&) = delete;

    // Every such call the bus routed before this was called ("interface.member").
    std::vector<std::string> calls();

    void record(std::string call, std::string marker);

private:
    GDBusConnection* monitor_ = nullptr;
    unsigned filter_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    std::set<std::string> markers_;
    int nextMarker_ = 0;
    // The watch reaches the connection's worker thread through GIO's own
    // locking, which the thread sanitizer does not see; released once built
    // and acquired by every record, it shows the hand-off.
    std::atomic<bool> built_{false};
};

}  // namespace nvk::test_support
