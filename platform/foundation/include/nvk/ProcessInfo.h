#pragma once
// What the running process knows about itself and its host. The process
// name, identifier and arguments are read once, when processInfo() is first
// used; the other values are asked of the system on every call. Safe from
// any thread.

#include <compare>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

struct OperatingSystemVersion {
    std::int64_t majorVersion = 0;
    std::int64_t minorVersion = 0;
    std::int64_t patchVersion = 0;

    friend auto operator<=>(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

class ProcessInfo {
public:
    static const ProcessInfo& processInfo();

    // The executable's file name as the process was started (argv[0]).
    const std::string& processName() const { return processName_; }
    int processIdentifier() const { return pid_; }
    // The command line, the executable first.
    const std::vector<std::string>& arguments() const { return arguments_; }
    // Where the running program's file was when the process started (read
    // before main), empty when unknown. An update may have replaced or
    // moved that file since; this path names what is there now, where the
    // kernel's link names the running, possibly deleted or renamed, file.
    static const std::filesystem::path& executablePath();

    // The kernel release's leading numbers ("6.1.0-18-amd64" gives 6.1.0).
    OperatingSystemVersion operatingSystemVersion() const;
    // A human-readable description: the system name, release and version.
    std::string operatingSystemVersionString() const;
    bool isOperatingSystemAtLeast(const OperatingSystemVersion& version) const {
        return operatingSystemVersion() >= version;
    }
    std::uint64_t physicalMemory() const;
    std::string hostName() const;
    unsigned activeProcessorCount() const;

    // Reads up to three dot-separated leading numbers; missing ones are 0.
    static OperatingSystemVersion parseVersion(std::string_view release);

private:
    ProcessInfo();

    std::string processName_;
    int pid_ = 0;
    std::vector<std::string> arguments_;
};

}  // namespace nvk
