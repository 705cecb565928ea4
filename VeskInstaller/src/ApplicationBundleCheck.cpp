/*
 * Decides whether an entry can be installed as an application, first by name, then by what is on
 * disk. The disk check examines the entry itself, opens it as a folder, reads the executable's
 * name from its Info.plist and tests that file; the first failed test raises InstallerError with a
 * reason. Below the opened bundle, lookups are relative to open folder descriptors and take no
 * link as their last component.
 */
#include "nvk/ApplicationBundleCheck.h"

#include "nvk/Error.h"
#include "nvk/FileDescriptor.h"
#include "nvk/InstallerState.h"
#include "nvk/PropertyList.h"
#include "nvk/ReadRegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

namespace nvk {
namespace {

using Reason = InstallerError::ApplicationBundleInvalid::Reason;

constexpr std::size_t kMaximumInfoSize = 1 << 20;

// A folder inside `parent`, never through a link.
FileDescriptor openFolder(int parent, const char* name) {
    return FileDescriptor(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// The executable's name from the information dictionary in `folder`: a
// plain name, never a path.
std::optional<std::string> executableName(int folder) {
    const auto bytes =
        readRegularFileAt(folder, "Info.plist", kMaximumInfoSize, OversizedFile::refuse, FinalSymlink::refuse);
    if (!bytes) return std::nullopt;
    std::optional<std::string> name;
    try {
        const PropertyList info = PropertyList::parse(*bytes);
        const PropertyList* value = info.dictionary() ? info.find("CFBundleExecutable") : nullptr;
        if (value && value->string()) name = *value->string();
    } catch (const Error&) {
        return std::nullopt;
    }
    // The name is used as a single component later: a slash could lead out of the folder, and
    // c_str() would end at an embedded NUL and test a different name. "Tool" passes, "../Tool"
    // gives none.
    if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos ||
        name->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    return name;
}

bool holdsItsExecutable(int bundle) {
    struct stat st {};
    FileDescriptor contents;
    if (::fstatat(bundle, "Contents", &st, AT_SYMLINK_NOFOLLOW) == 0) {
        // A Contents folder makes the desktop layout; a link there leads
        // out of the bundle.
        contents = openFolder(bundle, "Contents");
        if (!contents) return false;
    }
    // Without a Contents entry the bundle is flat, with Info.plist and the executable directly in
    // it.
    const int infoFolder = contents ? contents.get() : bundle;
    const auto name = executableName(infoFolder);
    if (!name) return false;
    FileDescriptor macOS;
    if (contents) {
        macOS = openFolder(contents.get(), "MacOS");
        if (!macOS) return false;
    }
    const int executableFolder = contents ? macOS.get() : bundle;
    // One execute bit is enough: 0744 & 0111 is 0100, while 0644 & 0111 is 0.
    return ::fstatat(executableFolder, name->c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & 0111) != 0;
}

[[noreturn]] void refuse(const URL& application, Reason reason) {
    raise(InstallerError::applicationBundleInvalid(application, reason));
}

}  // namespace

// No dot is required and case counts: "Foo.app" and "Fooapp" match, "Foo.APP" does not.
bool isApplicationBundleName(std::string_view name) { return name.ends_with("app"); }

void checkApplicationBundle(const URL& application) {
    const std::string path = application.path();
    struct stat st {};
    // An entry that cannot be examined is not refused here, so a normal return does not prove that
    // it exists.
    if (::lstat(path.c_str(), &st) != 0) return;
    if (S_ISLNK(st.st_mode)) refuse(application, Reason::symbolicLink);
    if (!S_ISDIR(st.st_mode)) refuse(application, Reason::notADirectory);
    const FileDescriptor bundle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Replaced by a link since the lstat: refused all the same.
    if (!bundle) refuse(application, errno == ELOOP || errno == ENOTDIR ? Reason::symbolicLink : Reason::executableMissing);
    if (!holdsItsExecutable(bundle.get())) refuse(application, Reason::executableMissing);
}

}  // namespace nvk
