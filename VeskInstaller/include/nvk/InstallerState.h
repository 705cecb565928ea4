#pragma once
// What the installer window shows: the phase of the current installation
// attempt and its payload. A plain value; the view model owns the current
// one (main executor).

#include "nvk/Error.h"
#include "nvk/URL.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace nvk {

class InstallerState {
public:
    using Date = std::chrono::system_clock::time_point;

    // Byte counts exactly as the download reports them: totalBytes is 0
    // before the first report and -1 when the server announced no length.
    struct Downloading {
        std::int64_t receivedBytes = 0;
        std::int64_t totalBytes = 0;
        friend bool operator==(const Downloading&, const Downloading&) = default;
    };
    struct Extracting {
        Date startedTime;
        friend bool operator==(const Extracting&, const Extracting&) = default;
    };
    // The error exactly as the failing step produced it.
    struct Failed {
        ErrorPtr error;
        friend bool operator==(const Failed& a, const Failed& b) { return a.error == b.error; }
    };
    using Value = std::variant<Downloading, Extracting, Failed>;

    InstallerState() = default;
    InstallerState(Value value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)

    static InstallerState downloading(std::int64_t receivedBytes, std::int64_t totalBytes) {
        return InstallerState(Value(Downloading{receivedBytes, totalBytes}));
    }
    static InstallerState extracting(Date startedTime) { return InstallerState(Value(Extracting{startedTime})); }
    static InstallerState failed(ErrorPtr error) { return InstallerState(Value(Failed{std::move(error)})); }

    const Value& value() const { return value_; }
    const Downloading* asDownloading() const { return std::get_if<Downloading>(&value_); }
    const Extracting* asExtracting() const { return std::get_if<Extracting>(&value_); }
    const Failed* asFailed() const { return std::get_if<Failed>(&value_); }
    bool isFailed() const { return asFailed() != nullptr; }

    friend bool operator==(const InstallerState&, const InstallerState&) = default;

private:
    Value value_;
};

// "downloading(1, 2)", "extracting", "failed(<domain> <code>)": for logs and
// test failure messages.
std::string describe(const InstallerState& state);

// The installer's own failures, thrown as TypedError<InstallerError>.
struct InstallerError {
    static constexpr std::string_view errorDomain = "VeskInstaller.InstallerError";

    // The mounted image had no entry whose name ends in "app".
    struct ApplicationBundleMissing {
        URL mountPoint;
        friend bool operator==(const ApplicationBundleMissing&, const ApplicationBundleMissing&) = default;
    };
    // The entry found in the image cannot be installed as an application:
    // nothing is copied.
    struct ApplicationBundleInvalid {
        enum class Reason {
            symbolicLink,  // the entry itself is a link
            notADirectory,
            // No "CFBundleExecutable", or it names no regular, executable
            // file reached without a link.
            executableMissing,
        };
        URL bundle;
        Reason reason;
        friend bool operator==(const ApplicationBundleInvalid&, const ApplicationBundleInvalid&) = default;
    };
    using Case = std::variant<ApplicationBundleMissing, ApplicationBundleInvalid>;

    Case value;

    static InstallerError applicationBundleMissing(URL mountPoint) {
        return InstallerError{ApplicationBundleMissing{std::move(mountPoint)}};
    }
    static InstallerError applicationBundleInvalid(URL bundle, ApplicationBundleInvalid::Reason reason) {
        return InstallerError{ApplicationBundleInvalid{std::move(bundle), reason}};
    }

    std::int64_t errorCode() const { return static_cast<std::int64_t>(value.index()); }
    std::string errorDescription() const;

    friend bool operator==(const InstallerError&, const InstallerError&) = default;
};

}  // namespace nvk
