#include "SevenZip.h"

#include "nvk/Process.h"

#include <unistd.h>

#include <cstdlib>
#include <map>
#include <string_view>
#include <vector>

extern char** environ;

namespace nvk::hdiutil {

namespace fs = std::filesystem;

namespace {

bool isExecutable(const fs::path& path) {
    std::error_code ec;
    return path.is_absolute() && fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<fs::path> findOnPath(const std::string& name) {
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (true) {
            const auto colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            if (!entry.empty() && isExecutable(fs::path(entry) / name)) return fs::path(entry) / name;
            if (colon == std::string_view::npos) break;
            rest.remove_prefix(colon + 1);
        }
    }
    if (isExecutable(fs::path("/usr/bin") / name)) return fs::path("/usr/bin") / name;
    return std::nullopt;
}

std::map<std::string, std::string> childEnvironment() {
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        const auto eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key(text.substr(0, eq));
        if (key == "LANG" || key.starts_with("LC_")) continue;
        environment[key] = std::string(text.substr(eq + 1));
    }
    environment["LC_ALL"] = "C.UTF-8";
    return environment;
}

std::string firstErrorIn(std::string_view text) {
    constexpr std::string_view kPrefix = "ERROR: ";
    // A system error's text stands on the line after this one.
    constexpr std::string_view kSystemError = "System ERROR:\n";
    const auto at = text.find(kPrefix);
    const auto system = text.find(kSystemError);
    std::string_view line;
    if (system != std::string_view::npos && (at == std::string_view::npos || system < at)) {
        line = text.substr(system + kSystemError.size());
    } else if (at != std::string_view::npos) {
        line = text.substr(at + kPrefix.size());
    } else {
        return {};
    }
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

std::string SevenZipResult::firstErrorMessage() const {
    std::string message = firstErrorIn(error);
    return message.empty() ? firstErrorIn(output) : message;
}

bool SevenZipResult::ranOutOfSpace() const {
    for (const std::string_view code : {"errno=28 ", "errno=122 "}) {
        if (error.find(code) != std::string::npos || output.find(code) != std::string::npos) return true;
    }
    return false;
}

std::optional<SevenZip> SevenZip::locate() {
    for (const char* name : {"7zz", "7z"}) {
        if (auto path = findOnPath(name)) return SevenZip(*path);
    }
    return std::nullopt;
}

SevenZipResult SevenZip::run(std::vector<std::string> arguments) const {
    Process::Configuration config;
    config.executablePath = executable_;
    config.arguments = std::move(arguments);
    config.environment = childEnvironment();
    config.standardInput = Process::StandardStream::nullDevice;
    config.standardOutput = Process::StandardStream::pipe;
    config.standardError = Process::StandardStream::pipe;
    auto outcome = Process::run(std::move(config));
    const int status = outcome.terminationReason == Process::TerminationReason::exit ? outcome.terminationStatus
                                                                                      : 128 + outcome.terminationStatus;
    return {status, std::move(outcome.standardOutputData), std::move(outcome.standardErrorData)};
}

SevenZipResult SevenZip::extract(const fs::path& image, const fs::path& directory) const {
    // -snl-: links are not made at all; the tool makes them afterwards from
    // the listing, so nothing is ever written through one.
    return run({"x", "-y", "-bd", "-bb0", "-spd", "-snl-", "-o" + directory.string(), "--", image.string()});
}

SevenZipResult SevenZip::extractPartition(const fs::path& image, const std::string& item,
                                          const fs::path& directory) const {
    return run({"x", "-tDmg", "-y", "-bd", "-bb0", "-spd", "-o" + directory.string(), "--", image.string(), item});
}

SevenZipResult SevenZip::list(const fs::path& image) const {
    return run({"l", "-slt", "-bd", "-spd", "--", image.string()});
}

}  // namespace nvk::hdiutil
