/*
 * Maps a directory to a Bundle, choosing between two layouts and reading Info.plist once, during
 * construction. Later key lookups use only that stored dictionary. at() opens a given directory,
 * while locateMain() infers the bundle from the executable's position, and main() keeps that
 * result in a lock-guarded state that setMain() can replace. An absent or unusable Info.plist is
 * no error: the bundle simply has no info and lookups come back empty.
 */
#include "nvk/Bundle.h"

#include "nvk/Error.h"
#include "nvk/OSAllocatedUnfairLock.h"
#include "nvk/ProcessInfo.h"

#include <fstream>
#include <iterator>
#include <system_error>

namespace nvk {
namespace {

namespace fs = std::filesystem;

// With the error_code overload, a missing or inaccessible path gives false instead of an
// exception.
bool isFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool isDirectory(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Gives nothing when the file cannot be opened, does not parse, or has a root that is not a
// dictionary.
std::optional<PropertyList::Dictionary> readInfo(const fs::path& plist) {
    std::ifstream in(plist, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
        auto value = PropertyList::parse(bytes);
        if (auto* dict = value.dictionary()) return std::move(*dict);
    } catch (const Error&) {
    }
    return std::nullopt;
}

struct MainState {
    std::shared_ptr<const Bundle> bundle;
};

// Never destroyed: back-end threads still ending while the process exits
// ask for the main bundle after static destructors have begun.
OSAllocatedUnfairLock<MainState>& mainState() {
    static auto* state = new OSAllocatedUnfairLock<MainState>();
    return *state;
}

}  // namespace

Bundle::Bundle(fs::path path, Layout layout, std::optional<fs::path> infoPlist)
    : path_(std::move(path)), layout_(layout) {
    resourcePath_ = layout_ == Layout::desktop ? path_ / "Contents" / "Resources" : path_;
    if (infoPlist) info_ = readInfo(*infoPlist);
}

std::shared_ptr<const Bundle> Bundle::at(const fs::path& path) {
    if (!isDirectory(path)) return nullptr;
    fs::path dir = fs::absolute(path).lexically_normal();
    // A trailing slash leaves an empty last component, so "/a/b/" becomes "/a/b". The root "/" is
    // its own parent and stays as it is.
    if (dir.has_parent_path() && dir.filename().empty()) dir = dir.parent_path();
    // The Contents directory alone decides the layout, whether or not it holds an Info.plist.
    if (isDirectory(dir / "Contents")) {
        return std::shared_ptr<const Bundle>(new Bundle(dir, Layout::desktop, dir / "Contents" / "Info.plist"));
    }
    return std::shared_ptr<const Bundle>(new Bundle(dir, Layout::flat, dir / "Info.plist"));
}

std::shared_ptr<const Bundle> Bundle::at(const URL& url) {
    if (!url.isFileURL()) return nullptr;
    return at(fs::path(url.path()));
}

// Tries the positions from most to least specific. /x/App/Contents/MacOS/app gives /x/App, and
// /opt/bin/tool gives /opt/share/tool if an Info.plist is there. Failing all, the executable's own
// directory serves as a bundle without info.
std::shared_ptr<const Bundle> Bundle::locateMain(const fs::path& executable) {
    fs::path exe = fs::absolute(executable).lexically_normal();
    fs::path dir = exe.parent_path();
    std::shared_ptr<Bundle> found;
    if (dir.filename() == "MacOS" && dir.parent_path().filename() == "Contents") {
        fs::path root = dir.parent_path().parent_path();
        found.reset(new Bundle(root, Layout::desktop, root / "Contents" / "Info.plist"));
    } else if (isFile(dir / "Info.plist")) {
        found.reset(new Bundle(dir, Layout::flat, dir / "Info.plist"));
    } else if (fs::path share = dir.parent_path() / "share" / exe.filename(); isFile(share / "Info.plist")) {
        found.reset(new Bundle(share, Layout::flat, share / "Info.plist"));
    } else {
        found.reset(new Bundle(dir, Layout::flat, std::nullopt));
    }
    // Set while the pointer is still non-const. It makes executablePath() return the real
    // executable, whatever CFBundleExecutable says.
    found->executableOverride_ = exe;
    return found;
}

std::shared_ptr<const Bundle> Bundle::main() {
    // The search runs under the lock, so threads racing on the first call get the same bundle.
    return mainState().withLock([](MainState& s) {
        if (!s.bundle) {
            const fs::path& exe = ProcessInfo::executablePath();
            // locateMain() starts from the parent directory, so the placeholder name makes the
            // working directory the starting point.
            s.bundle = locateMain(exe.empty() ? fs::current_path() / "unknown" : exe);
        }
        return s.bundle;
    });
}

// Callers that already hold the earlier bundle keep it alive. Passing null makes the next main()
// search again.
void Bundle::setMain(std::shared_ptr<const Bundle> bundle) {
    mainState().withLock([&](MainState& s) { s.bundle = std::move(bundle); });
}

// The result points into info_, so it must not outlive the bundle.
const PropertyList* Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    return info_ ? info_->find(key) : nullptr;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    auto* value = objectForInfoDictionaryKey("CFBundleIdentifier");
    auto* s = value ? value->string() : nullptr;
    if (!s || s->empty()) return std::nullopt;
    return *s;
}

std::optional<fs::path> Bundle::executablePath() const {
    if (executableOverride_) return executableOverride_;
    auto* value = objectForInfoDictionaryKey("CFBundleExecutable");
    auto* name = value ? value->string() : nullptr;
    if (!name || name->empty()) return std::nullopt;
    fs::path file(*name);
    // The executable is a plain name inside the bundle, never a path out of it.
    if (file.has_parent_path() || file == "." || file == "..") return std::nullopt;
    // Only composed, not looked up on disk, so the file may not exist.
    return layout_ == Layout::desktop ? path_ / "Contents" / "MacOS" / file : path_ / file;
}

std::optional<URL> Bundle::executableURL() const {
    auto p = executablePath();
    if (!p) return std::nullopt;
    return URL::fileURL(p->string());
}

}  // namespace nvk
