#pragma once
// A bundle: a directory with an information dictionary, an executable and
// resources. Two layouts are read:
//   - the desktop layout: <dir>/Contents/Info.plist, the executable under
//     <dir>/Contents/MacOS/, resources under <dir>/Contents/Resources/;
//   - the flat layout: <dir>/Info.plist, executable and resources in <dir>.
// A directory with a Contents folder uses the desktop layout.
//
// The main bundle (Bundle::main()) is found once per process from the
// running program's file E (ProcessInfo::executablePath(): where it was
// when the process started), first match wins:
//   1. E lies in <X>/Contents/MacOS/: the bundle is <X>;
//   2. E's folder holds Info.plist: the bundle is that folder (flat);
//   3. <E's folder>/../share/<E's file name>/Info.plist exists: the bundle is
//      that share folder (an installed build);
//   4. otherwise a bundle at E's folder without information dictionary.
// The executable of the main bundle is always E. Hosts and tests may replace
// the main bundle with setMain(); nothing is read from the environment.
//
// A Bundle is immutable once made (the information dictionary is read when
// it is created) and may be shared across threads.

#include "nvk/PropertyList.h"
#include "nvk/URL.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class Bundle {
public:
    // The bundle at path, or nullptr when no directory is there.
    static std::shared_ptr<const Bundle> at(const std::filesystem::path& path);
    static std::shared_ptr<const Bundle> at(const URL& url);

    static std::shared_ptr<const Bundle> main();
    // Replaces the main bundle for the rest of the process (nullptr goes back
    // to discovery). Readers that cached values from the old one keep them.
    static void setMain(std::shared_ptr<const Bundle> bundle);
    // The discovery of main() for a given executable path.
    static std::shared_ptr<const Bundle> locateMain(const std::filesystem::path& executable);

    const std::filesystem::path& bundlePath() const { return path_; }
    URL bundleURL() const { return URL::fileURL(path_.string(), true); }
    const std::filesystem::path& resourcePath() const { return resourcePath_; }

    // The information dictionary; none when Info.plist is missing, malformed
    // or not a dictionary.
    const std::optional<PropertyList::Dictionary>& infoDictionary() const { return info_; }
    const PropertyList* objectForInfoDictionaryKey(std::string_view key) const;
    // "CFBundleIdentifier" when it is a non-empty string.
    std::optional<std::string> bundleIdentifier() const;
    // The executable named by "CFBundleExecutable" (the main bundle: the
    // running executable); none when the key is missing or not a string.
    std::optional<std::filesystem::path> executablePath() const;
    std::optional<URL> executableURL() const;

private:
    enum class Layout { desktop, flat };
    Bundle(std::filesystem::path path, Layout layout, std::optional<std::filesystem::path> infoPlist);

    std::filesystem::path path_;
    Layout layout_;
    std::filesystem::path resourcePath_;
    std::optional<PropertyList::Dictionary> info_;
    std::optional<std::filesystem::path> executableOverride_;
};

}  // namespace nvk
