// The first AppGroupSharedData::shared() of a process (it runs at start-up
// on the main thread), on whatever Secret Service the session offers. Run
// it inside platform/keychain/tests/with-throwaway-keyring.sh.
#include "nvk/AppGroupSharedData.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <unistd.h>

int main() {
    std::string pattern = (std::filesystem::temp_directory_path() / "nvk-bench-XXXXXX").string();
    nvk::UserDefaults::setStorageDirectory(::mkdtemp(pattern.data()));
    auto start = std::chrono::steady_clock::now();
    const auto& shared = nvk::AppGroupSharedData::shared();
    auto first = std::chrono::steady_clock::now() - start;
    // A second process-like run: a fresh instance over the same keychain,
    // which now finds the item.
    start = std::chrono::steady_clock::now();
    nvk::AppGroupSharedData again(nvk::appGroupKeychain("shared_device_config", false), *nvk::UserDefaults::standard());
    auto found = std::chrono::steady_clock::now() - start;
    std::printf("first shared() (item created): %.2f ms\nread of an existing item: %.2f ms\nsame id: %s\n",
                std::chrono::duration<double, std::milli>(first).count(),
                std::chrono::duration<double, std::milli>(found).count(),
                shared->deviceId() == again.deviceId() ? "yes" : "no");
}
