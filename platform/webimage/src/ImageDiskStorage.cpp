/*
 * Keeps each entry as one file in a single folder, named by the SHA-256 of its key, with the
 * file's modification time serving as the expiry date, so there is no separate index to keep in
 * step. A store writes a hidden temporary file, stamps its expiry, renames it into place and then
 * trims the folder. Reads treat an entry whose date has passed as absent but do not delete it.
 * Operations on the files hold mutex_; setExpiry() and trimLocked() use config_ without locking
 * and rely on their caller for that.
 */
#include "nvk/ImageDiskStorage.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>

#include "nvk/CocoaError.h"

namespace nvk {

namespace {

namespace fs = std::filesystem;

// Far enough for "never": 9999-12-31.
constexpr double kNeverSeconds = 253402300799.0;

// Clamping keeps the conversion to time_t in range: dates before 1970 become 0 and far ones stop
// at the "never" value. For example, 12.25 seconds becomes tv_sec 12 and tv_nsec 250000000.
timespec toTimespec(Date date) {
    double s = std::clamp(secondsSince1970(date), 0.0, kNeverSeconds);
    timespec t{};
    t.tv_sec = static_cast<time_t>(std::floor(s));
    t.tv_nsec = static_cast<long>((s - std::floor(s)) * 1e9);
    return t;
}

Date modificationDate(const struct stat& st) {
    return Date(std::chrono::duration<double>(static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9));
}

// A SHA-256 digest is 32 bytes, hence 64 hex digits. Temporary names start with a dot and are
// longer, so the scans below do not take a half-written file for an entry.
bool isEntryName(const std::string& name) { return name.size() == 64 && name.front() != '.'; }

}  // namespace

ImageDiskStorage::ImageDiskStorage(URL directory, Config config, Clock clock)
    : directory_(std::move(directory)), config_(config), clock_(std::move(clock)) {
    // The folder is made by the first store, so a cache that is only read
    // leaves no trace; something else in its place is refused now.
    std::error_code ec;
    // symlink_status looks at the link itself while is_directory follows it: a link to a folder is
    // accepted, a dangling link is refused.
    if (fs::exists(fs::symlink_status(directory_.path(), ec)) && !fs::is_directory(directory_.path(), ec))
        throw fileError(ENOTDIR, FileOperation::writing, directory_.path());
}

Date ImageDiskStorage::now() const { return clock_ ? clock_() : Date(std::chrono::system_clock::now()); }

ImageDiskStorage::Config ImageDiskStorage::config() const {
    std::lock_guard lock(mutex_);
    return config_;
}

void ImageDiskStorage::setConfig(Config config) {
    std::lock_guard lock(mutex_);
    config_ = config;
}

// Hashing gives a name of fixed length without slashes or dots, whatever the key holds, so a URL
// can serve as a key. It is one-way: the key cannot be recovered from the file.
std::string ImageDiskStorage::fileName(const std::string& key) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(key.data(), key.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string name;
    for (unsigned int i = 0; i < length; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return name;
}

URL ImageDiskStorage::cacheFileURL(const std::string& key) const {
    return directory_.appendingPathComponent(fileName(key));
}

// The access time takes t and the modification time takes the expiry counted from t; an expiration
// without an end becomes the "never" date. The caller must hold mutex_.
void ImageDiskStorage::setExpiry(const std::string& path, Date t) const {
    auto expiry = config_.expiration.estimatedExpirationSince(t);
    timespec times[2] = {toTimespec(t), expiry ? toTimespec(*expiry) : toTimespec(Date(std::chrono::duration<double>(kNeverSeconds)))};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

void ImageDiskStorage::store(const std::string& key, const std::vector<std::uint8_t>& data) {
    std::lock_guard lock(mutex_);
    // With a configuration that expires at once nothing is written, and an earlier entry for the
    // key stays as it is.
    if (config_.expiration.isExpired()) return;
    std::string name = fileName(key);
    std::string path = directory_.appendingPathComponent(name).path();
    static thread_local std::mt19937_64 random{std::random_device{}()};
    // The temporary file sits in the same folder because rename() replaces a file atomically only
    // within one file system. The random part and O_EXCL keep two writers from sharing a file.
    std::string temporary = directory_.appendingPathComponent("." + name + "." + std::to_string(random()) + ".tmp").path();
    std::error_code ec;
    // A failure here is not reported by itself; the open() below then fails and throws.
    fs::create_directories(directory_.path(), ec);
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw fileError(errno, FileOperation::writing, path);
    std::size_t written = 0;
    while (written < data.size()) {
        // write() may accept only part of the data, so the loop goes on from what was taken. An
        // interrupted call is repeated, and a result of 0 counts as EIO because errno says nothing
        // then.
        ssize_t n = ::write(fd, data.data() + written, data.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = n < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(temporary.c_str());
            throw fileError(e, FileOperation::writing, path);
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // Stamped before the rename: under its final name a file still carrying its time of writing
    // would read as already expired.
    setExpiry(temporary, now());
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(temporary.c_str());
        throw fileError(e, FileOperation::writing, path);
    }
    trimLocked();
}

std::optional<std::vector<std::uint8_t>> ImageDiskStorage::value(const std::string& key, bool extendingExpiration) {
    std::lock_guard lock(mutex_);
    std::string path = cacheFileURL(key).path();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    // A sizeLimit of 0 means no configured limit, which leaves kMaximumEntryBytes as the bound.
    // The size is checked before the buffer is allocated from it.
    std::uint64_t limit = config_.sizeLimit ? std::min(config_.sizeLimit, kMaximumEntryBytes) : kMaximumEntryBytes;
    Date t = now();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit ||
        modificationDate(st) <= t) {
        ::close(fd);
        return std::nullopt;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < data.size()) {
        ssize_t n = ::read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // A file that ended early or failed to read counts as a miss, so callers never get a truncated
    // image.
    if (got != data.size()) return std::nullopt;
    if (extendingExpiration) setExpiry(path, t);
    return data;
}

bool ImageDiskStorage::isCached(const std::string& key, std::optional<Date> date) const {
    std::lock_guard lock(mutex_);
    struct stat st {};
    std::string path = cacheFileURL(key).path();
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // An entry expiring exactly at the given date is already gone, matching the comparison in
    // value().
    return modificationDate(st) > (date ? *date : now());
}

void ImageDiskStorage::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    ::unlink(cacheFileURL(key).path().c_str());
}

void ImageDiskStorage::removeAll() {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory_.path(), ec)) {
        std::string name = entry.path().filename().string();
        // Temporary files left by an interrupted store go too; files with other names are not
        // touched.
        if (isEntryName(name) || (name.front() == '.' && name.ends_with(".tmp"))) fs::remove(entry.path(), ec);
    }
}

void ImageDiskStorage::removeExpired() {
    std::lock_guard lock(mutex_);
    Date t = now();
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory_.path(), ec)) {
        struct stat st {};
        if (!isEntryName(entry.path().filename().string()) || ::lstat(entry.path().c_str(), &st) != 0) continue;
        if (modificationDate(st) <= t) fs::remove(entry.path(), ec);
    }
}

std::uint64_t ImageDiskStorage::totalSize() const {
    std::lock_guard lock(mutex_);
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory_.path(), ec)) {
        struct stat st {};
        if (isEntryName(entry.path().filename().string()) && ::lstat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode))
            total += static_cast<std::uint64_t>(st.st_size);
    }
    return total;
}

// Does nothing until the total passes sizeLimit, then deletes down to half of it, so that not
// every following store has to trim again. With a limit of 100 and files of 40, 40 and 30 in order
// of expiry, the total of 110 drops to 70 and then 30, where it stops. The caller must hold
// mutex_.
void ImageDiskStorage::trimLocked() {
    if (config_.sizeLimit == 0) return;
    struct File {
        fs::path path;
        Date expiry;
        std::uint64_t size;
    };
    std::vector<File> files;
    std::uint64_t total = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory_.path(), ec)) {
        struct stat st {};
        if (!isEntryName(entry.path().filename().string()) || ::lstat(entry.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        files.push_back({entry.path(), modificationDate(st), static_cast<std::uint64_t>(st.st_size)});
        total += files.back().size;
    }
    if (total <= config_.sizeLimit) return;
    // Expired first (they expire soonest), then by expiry.
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.expiry < b.expiry; });
    for (const auto& f : files) {
        if (total <= config_.sizeLimit / 2) break;
        // Only a file really removed lowers the total, so a failed removal makes the loop go on to
        // the next one.
        if (fs::remove(f.path, ec)) total -= f.size;
    }
}

}  // namespace nvk
