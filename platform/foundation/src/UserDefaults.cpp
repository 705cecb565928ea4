#include "nvk/UserDefaults.h"

#include "nvk/Bundle.h"
#include "nvk/ProcessInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <unordered_map>
#include <vector>

namespace nvk {

namespace {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// How long the writer waits after the first unsaved write before saving,
// so that a burst of writes costs one file write.
constexpr auto kSaveDelay = std::chrono::milliseconds(100);

std::filesystem::path defaultStorageDirectory() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') return config;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home) / ".config";
    return std::filesystem::temp_directory_path();
}

struct Globals {
    std::mutex mutex;
    std::optional<std::filesystem::path> storageDirectory;
    UserDefaults::DiagnosticHandler diagnosticHandler;
    std::map<std::string, std::shared_ptr<UserDefaults>, std::less<>> suites;
};

Globals& globals() {
    static Globals* g = new Globals();
    return *g;
}

void report(const std::string& message) {
    UserDefaults::DiagnosticHandler handler;
    {
        std::lock_guard lock(globals().mutex);
        handler = globals().diagnosticHandler;
    }
    if (handler) {
        handler(message);
    } else {
        std::cerr << message << '\n';
    }
}

// The one background writer of the process. Suites queue themselves when
// their first unsaved write happens; the writer saves them after the delay.
class Writer {
public:
    static Writer& shared() {
        static Writer* writer = [] {
            auto* w = new Writer();
            std::atexit([] { Writer::shared().stop(); });
            return w;
        }();
        return *writer;
    }

    void schedule(std::weak_ptr<UserDefaults> suite) {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        queue_.push_back(std::move(suite));
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        condition_.notify_all();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopped_) {
            condition_.wait(lock, [&] { return stopped_ || !queue_.empty(); });
            if (stopped_) break;
            condition_.wait_for(lock, kSaveDelay, [&] { return stopped_; });
            saveQueued(lock);
        }
    }

    void saveQueued(std::unique_lock<std::mutex>& lock) {
        auto queued = std::move(queue_);
        queue_.clear();
        lock.unlock();
        for (auto& weak : queued) {
            if (auto suite = weak.lock()) suite->synchronize();
        }
        lock.lock();
    }

    void stop() {
        std::unique_lock lock(mutex_);
        stopped_ = true;
        condition_.notify_all();
        if (thread_.joinable()) {
            lock.unlock();
            thread_.join();
            lock.lock();
        }
        saveQueued(lock);
    }

    std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<std::weak_ptr<UserDefaults>> queue_;
    std::thread thread_;
    bool stopped_ = false;
};

bool writeFileAtomically(const std::filesystem::path& file, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    std::string pattern = file.string() + ".XXXXXX";
    int fd = ::mkstemp(pattern.data());
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0600) == 0;
    std::size_t written = 0;
    while (ok && written < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(pattern.c_str(), file.c_str()) == 0;
    if (!ok) ::unlink(pattern.c_str());
    return ok;
}

}  // namespace

struct UserDefaultsObservation::Entry {
    std::function<void()> callback;
    std::atomic<bool> active{true};
};

struct UserDefaults::State {
    mutable std::mutex mutex;
    std::unordered_map<std::string, PropertyList, StringHash, std::equal_to<>> values;
    std::unordered_map<std::string, std::vector<std::shared_ptr<UserDefaultsObservation::Entry>>, StringHash,
                       std::equal_to<>>
        observers;
    std::uint64_t generation = 0;
    std::uint64_t savedGeneration = 0;
    bool scheduled = false;
    std::mutex saveMutex;
    std::atomic<std::uint64_t> saveCount{0};
};

// --- Observation token ---

UserDefaultsObservation::UserDefaultsObservation(std::weak_ptr<UserDefaults> store, std::string key,
                                                 std::shared_ptr<Entry> entry)
    : store_(std::move(store)), key_(std::move(key)), entry_(std::move(entry)) {}

UserDefaultsObservation::UserDefaultsObservation(UserDefaultsObservation&& other) noexcept
    : store_(std::move(other.store_)), key_(std::move(other.key_)), entry_(std::move(other.entry_)) {}

UserDefaultsObservation& UserDefaultsObservation::operator=(UserDefaultsObservation&& other) noexcept {
    if (this != &other) {
        cancel();
        store_ = std::move(other.store_);
        key_ = std::move(other.key_);
        entry_ = std::move(other.entry_);
    }
    return *this;
}

UserDefaultsObservation::~UserDefaultsObservation() { cancel(); }

void UserDefaultsObservation::cancel() {
    auto entry = std::move(entry_);
    entry_.reset();
    if (!entry) return;
    entry->active.store(false);
    if (auto store = store_.lock()) store->removeObservation(key_, entry);
}

bool UserDefaultsObservation::isActive() const { return entry_ && entry_->active.load(); }

// --- Suites ---

UserDefaults::UserDefaults(std::string name, std::optional<std::filesystem::path> file)
    : name_(std::move(name)), file_(std::move(file)), state_(std::make_unique<State>()) {}

UserDefaults::~UserDefaults() { synchronize(); }

std::shared_ptr<UserDefaults> UserDefaults::make(std::string name, std::optional<std::filesystem::path> file) {
    std::shared_ptr<UserDefaults> suite(new UserDefaults(std::move(name), std::move(file)));
    suite->load();
    return suite;
}

bool UserDefaults::isValidSuiteName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name == "NSGlobalDomain") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

static std::string standardSuiteName() {
    if (auto bundle = Bundle::main()) {
        if (auto identifier = bundle->bundleIdentifier(); identifier && UserDefaults::isValidSuiteName(*identifier)) {
            return *identifier;
        }
    }
    std::string name = ProcessInfo::processInfo().processName();
    return UserDefaults::isValidSuiteName(name) ? name : std::string("defaults");
}

std::shared_ptr<UserDefaults> UserDefaults::standard() {
    static const std::string name = standardSuiteName();
    return suite(name);
}

std::shared_ptr<UserDefaults> UserDefaults::suite(const std::optional<std::string>& name) {
    if (!name) return standard();
    if (!isValidSuiteName(*name)) return nullptr;
    std::filesystem::path directory;
    {
        std::lock_guard lock(globals().mutex);
        if (auto it = globals().suites.find(*name); it != globals().suites.end()) return it->second;
        if (!globals().storageDirectory) globals().storageDirectory = defaultStorageDirectory();
        directory = *globals().storageDirectory;
    }
    auto made = make(*name, directory / (*name + ".plist"));
    std::lock_guard lock(globals().mutex);
    auto [it, inserted] = globals().suites.emplace(*name, made);
    return it->second;
}

void UserDefaults::setStorageDirectory(std::filesystem::path directory) {
    std::lock_guard lock(globals().mutex);
    globals().storageDirectory = std::move(directory);
}

std::filesystem::path UserDefaults::storageDirectory() {
    std::lock_guard lock(globals().mutex);
    if (!globals().storageDirectory) globals().storageDirectory = defaultStorageDirectory();
    return *globals().storageDirectory;
}

void UserDefaults::setDiagnosticHandler(DiagnosticHandler handler) {
    std::lock_guard lock(globals().mutex);
    globals().diagnosticHandler = std::move(handler);
}

void UserDefaults::load() {
    if (!file_) return;
    std::ifstream in(*file_, std::ios::binary);
    if (!in) return;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string problem;
    try {
        PropertyList root = PropertyList::parse(bytes.str());
        if (const auto* dictionary = root.dictionary()) {
            for (const auto& [key, value] : *dictionary) state_->values.insert_or_assign(key, value);
            return;
        }
        problem = "the top level is not a dictionary";
    } catch (const std::exception& error) {
        problem = error.what();
    }
    // Kept aside rather than overwritten by the next save.
    std::error_code ec;
    std::filesystem::rename(*file_, file_->string() + ".damaged", ec);
    report("UserDefaults: the file of suite " + name_ + " (" + file_->string() + ") is damaged (" + problem +
           "); the suite starts empty");
}

std::optional<PropertyList> UserDefaults::object(std::string_view key) const {
    std::lock_guard lock(state_->mutex);
    auto it = state_->values.find(key);
    if (it == state_->values.end()) return std::nullopt;
    return it->second;
}

void UserDefaults::set(std::optional<PropertyList> value, std::string_view key) {
    bool schedule = false;
    {
        std::lock_guard lock(state_->mutex);
        if (value) {
            auto it = state_->values.find(key);
            if (it != state_->values.end()) {
                it->second = std::move(*value);
            } else {
                state_->values.emplace(std::string(key), std::move(*value));
            }
        } else if (auto it = state_->values.find(key); it != state_->values.end()) {
            state_->values.erase(it);
        }
        ++state_->generation;
        if (file_ && !state_->scheduled) {
            state_->scheduled = true;
            schedule = true;
        }
    }
    if (schedule) Writer::shared().schedule(weak_from_this());
    notify(std::string(key));
}

std::optional<URL> UserDefaults::url(std::string_view key) const {
    auto value = object(key);
    if (!value || !value->string()) return std::nullopt;
    const std::string& text = *value->string();
    if (text.empty()) return std::nullopt;
    if (text.find("://") != std::string::npos || text.rfind("file:", 0) == 0) return URL::parse(text);
    std::string path = text;
    if (path[0] == '~') {
        const char* home = std::getenv("HOME");
        path = std::string(home ? home : "") + path.substr(1);
    }
    return URL::fileURL(path);
}

void UserDefaults::setURL(const std::optional<URL>& url, std::string_view key) {
    set(url ? std::optional<PropertyList>(PropertyList(url->absoluteString())) : std::nullopt, key);
}

bool UserDefaults::boolForKey(std::string_view key) const {
    auto value = object(key);
    if (!value) return false;
    if (auto b = value->boolean()) return *b;
    if (auto i = value->integer()) return *i != 0;
    return false;
}

PropertyList::Dictionary UserDefaults::dictionaryRepresentation() const {
    std::vector<std::pair<std::string, PropertyList>> entries;
    {
        std::lock_guard lock(state_->mutex);
        entries.assign(state_->values.begin(), state_->values.end());
    }
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    PropertyList::Dictionary dictionary;
    for (auto& [key, value] : entries) dictionary.set(std::move(key), std::move(value));
    return dictionary;
}

UserDefaultsObservation UserDefaults::observe(std::string key, std::function<void()> callback) {
    auto entry = std::make_shared<UserDefaultsObservation::Entry>();
    entry->callback = std::move(callback);
    {
        std::lock_guard lock(state_->mutex);
        state_->observers[key].push_back(entry);
    }
    return UserDefaultsObservation(weak_from_this(), std::move(key), std::move(entry));
}

void UserDefaults::removeObservation(const std::string& key,
                                     const std::shared_ptr<UserDefaultsObservation::Entry>& entry) {
    std::lock_guard lock(state_->mutex);
    auto it = state_->observers.find(key);
    if (it == state_->observers.end()) return;
    std::erase(it->second, entry);
    if (it->second.empty()) state_->observers.erase(it);
}

void UserDefaults::notify(const std::string& key) {
    std::vector<std::shared_ptr<UserDefaultsObservation::Entry>> entries;
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->observers.find(key);
        if (it == state_->observers.end()) return;
        entries = it->second;
    }
    for (const auto& entry : entries) {
        if (entry->active.load()) entry->callback();
    }
}

bool UserDefaults::synchronize() {
    if (!file_) return true;
    std::lock_guard saving(state_->saveMutex);
    PropertyList::Dictionary snapshot;
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(state_->mutex);
        state_->scheduled = false;
        if (state_->generation == state_->savedGeneration) return true;
        generation = state_->generation;
    }
    snapshot = dictionaryRepresentation();
    if (!writeFileAtomically(*file_, PropertyList(std::move(snapshot)).binaryData())) return false;
    state_->saveCount.fetch_add(1);
    std::lock_guard lock(state_->mutex);
    state_->savedGeneration = std::max(state_->savedGeneration, generation);
    return true;
}

std::uint64_t UserDefaults::saveCount() const { return state_->saveCount.load(); }

}  // namespace nvk
