#include "MountRoot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nvk::hdiutil {

namespace fs = std::filesystem;

namespace {

std::runtime_error failure(const std::string& message) { return std::runtime_error(message); }

std::string systemMessage(int error) { return std::strerror(error); }

fs::path chooseRoot() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        struct stat st {};
        if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return fs::path(runtime) / "nvk-hdiutil";
    }
    const char* tmp = std::getenv("TMPDIR");
    const fs::path base = tmp && tmp[0] == '/' ? tmp : "/tmp";
    return base / ("nvk-hdiutil-" + std::to_string(::geteuid()));
}

void checkPrivate(const fs::path& directory) {
    struct stat st {};
    if (::lstat(directory.c_str(), &st) != 0) throw failure(directory.string() + ": " + systemMessage(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        throw failure(directory.string() + " is not a private directory of this user");
    }
}

std::string markerText(const std::string& directoryName, const fs::path& image) {
    return "volume=" + directoryName + "\nimage=" + image.string() + "\n";
}

}  // namespace

std::string mountDirectoryName(const std::string& volumeName) {
    std::string name;
    for (char c : volumeName) name += c == '/' ? ':' : (c == '\0' ? '_' : c);
    while (!name.empty() && name.front() == '.') name.erase(name.begin());
    if (name.empty()) name = "Untitled";
    if (name.size() > 200) name.resize(200);
    return name;
}

void MountRoot::createIfMissing(const fs::path& root) {
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
        throw failure(root.string() + ": " + systemMessage(errno));
    }
    checkPrivate(root);
}

MountRoot MountRoot::fromEnvironment() {
    fs::path root = chooseRoot();
    createIfMissing(root);
    return MountRoot(std::move(root));
}

void MountRoot::removeIfEmpty() const {
    // Fails harmlessly while another attach keeps a container in it.
    ::rmdir(root_.c_str());
}

MountRoot::MountRoot(fs::path root) : root_(std::move(root)) {}

Mount MountRoot::createStaging() const {
    std::string pattern = (root_ / "disk-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        // A detach that left the root empty may have removed it meanwhile.
        if (errno != ENOENT) throw failure(root_.string() + ": " + systemMessage(errno));
        createIfMissing(root_);
        pattern = (root_ / "disk-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw failure(root_.string() + ": " + systemMessage(errno));
    }
    Mount mount;
    mount.container = pattern;
    mount.identifier = mount.container.filename().string();
    mount.mountPoint = mount.container / kStagingName;
    if (::mkdir(mount.mountPoint.c_str(), 0755) != 0) {
        throw failure(mount.mountPoint.string() + ": " + systemMessage(errno));
    }
    return mount;
}

void MountRoot::finishMount(Mount& mount, const std::string& volumeName, const fs::path& image) const {
    const std::string name = mountDirectoryName(volumeName);
    const fs::path mountPoint = mount.container / name;
    if (::rename(mount.mountPoint.c_str(), mountPoint.c_str()) != 0) {
        throw failure(mountPoint.string() + ": " + systemMessage(errno));
    }
    mount.mountPoint = mountPoint;

    const int fd = ::open((mount.container / kMarkerName).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) throw failure(mount.container.string() + ": " + systemMessage(errno));
    const std::string text = markerText(name, image);
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) throw failure(mount.container.string() + ": " + systemMessage(errno));
}

Mount MountRoot::findMount(const fs::path& mountPoint) const {
    std::error_code ec;
    const fs::path resolved = fs::canonical(mountPoint, ec);
    if (ec) throw failure(mountPoint.string() + ": " + ec.message());
    const fs::path root = fs::canonical(root_, ec);
    const fs::path container = resolved.parent_path();
    const auto notOurs = [&] { return failure(mountPoint.string() + " is not a disk image mounted by hdiutil"); };
    if (ec || container.parent_path() != root || !container.filename().string().starts_with("disk-")) {
        throw notOurs();
    }
    checkPrivate(container);

    const fs::path marker = container / kMarkerName;
    struct stat st {};
    if (::lstat(marker.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) throw notOurs();
    std::ifstream in(marker);
    std::string firstLine;
    std::getline(in, firstLine);
    if (firstLine != "volume=" + resolved.filename().string()) throw notOurs();
    return {container, resolved, container.filename().string()};
}

}  // namespace nvk::hdiutil
