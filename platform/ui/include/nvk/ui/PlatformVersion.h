#pragma once
// The one platform-version level of the view layer. Views branch on it
// each time their body is evaluated (the newer branch is another view, so
// a change of level replaces its identity). The layer stands for 15.1:
// the subview API and the newer popovers are there, glass (26) is not.
// Tests set another level to check both sides of a threshold. Main thread.

#include <compare>

namespace nvk::ui {

struct PlatformVersion {
    int major = 0;
    int minor = 0;
    int patch = 0;
    friend auto operator<=>(const PlatformVersion&, const PlatformVersion&) = default;
};

inline constexpr PlatformVersion kDefaultPlatformVersion{15, 1, 0};

PlatformVersion platformVersion();
inline bool platformVersionAtLeast(int major, int minor = 0, int patch = 0) {
    return platformVersion() >= PlatformVersion{major, minor, patch};
}
void setPlatformVersion(PlatformVersion version);

// Sets the level for a scope and puts the previous one back (tests).
class ScopedPlatformVersion {
public:
    explicit ScopedPlatformVersion(PlatformVersion version) : previous_(platformVersion()) { setPlatformVersion(version); }
    ~ScopedPlatformVersion() { setPlatformVersion(previous_); }
    ScopedPlatformVersion(const ScopedPlatformVersion&) = delete;
    ScopedPlatformVersion& operator=(const ScopedPlatformVersion&) = delete;

private:
    PlatformVersion previous_;
};

}  // namespace nvk::ui
