#include "nvk/UserDefaults.h"

#include "UserDefaultsFile.h"
#include "nvk/Bundle.h"
#include "nvk/ProcessInfo.h"
#include "nvk/UserDirectories.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

namespace nvk {

namespace {

struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// How long the saver gathers a burst of writes into one save. Short, so a
// write leaves the process almost at once and a kill a few milliseconds
// later loses nothing.
constexpr auto kGatherDelay = std::chrono::milliseconds(2);
// Reports made before a handler is set are kept for it, up to this many.
constexpr std::size_t kKeptReports = 32;

// Folder name prefix of the last resort in the temporary directory.
constexpr const char* kTemporaryFolderPrefix = "nvk-user-defaults-";

void report(const std::string& message);

// Where suites keep their files when no folder was set; none keeps them in
// memory. Never throws: a process must start whatever its environment.
std::optional<std::filesystem::path> defaultStorageDirectory() {
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') return config;
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return std::filesystem::path(home) / ".config";
    // A service or a bare session: the home the user database names, when
    // it is there (system users often have none).
    if (const auto home = userDatabaseHomeDirectory()) {
        struct stat st {};
        if (::stat(home->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return *home / ".config";
    }
    if (auto folder = privateTemporaryFolder(kTemporaryFolderPrefix)) return folder;
    report("Settings are kept in memory only: no home folder, and no private folder of this user's in " +
           systemTemporaryDirectory().string() +
           " (the name is taken, or other users may replace what is kept there)");
    return std::nullopt;
}

struct Globals {
    std::mutex mutex;
    // Chosen once; an empty optional inside: kept in memory only.
    std::optional<std::optional<std::filesystem::path>> storageDirectory;
    UserDefaults::DiagnosticHandler diagnosticHandler;
    std::vector<std::string> keptReports;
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
        if (!handler && globals().keptReports.size() < kKeptReports) globals().keptReports.push_back(message);
    }
    if (handler) {
        handler(message);
    } else {
        std::cerr << message << '\n';
    }
}

}  // namespace

struct UserDefaultsObservation::Entry {
    std::function<void()> callback;
    std::atomic<bool> active{true};
};

struct UserDefaults::State {
    mutable std::mutex mutex;
    // What reads see: the file as last read or written, with this
    // process's unsaved changes over it.
    std::unordered_map<std::string, PropertyList, StringHash, std::equal_to<>> values;
    std::unordered_map<std::string, std::vector<std::shared_ptr<UserDefaultsObservation::Entry>>, StringHash,
                       std::equal_to<>>
        observers;
    // This process's unsaved changes (none: removed), each with the number
    // of the write that made it; a save merges only these into the file.
    std::unordered_map<std::string, std::pair<std::optional<PropertyList>, std::uint64_t>, StringHash,
                       std::equal_to<>>
        pending;
    std::uint64_t writes = 0;
    defaults_file::Values fileValues;
    defaults_file::Identity fileIdentity;
    bool scheduled = false;
    bool failing = false;
    std::atomic<bool> watched{false};
    std::mutex saveMutex;
    std::atomic<std::uint64_t> saveCount{0};
    // Set in a fork's child: what the parent had not saved is the parent's,
    // dropped at the child's first use (not in the fork handler, which may
    // not free memory).
    bool inheritedFromParent = false;
};

namespace {

// The suite's lock, taken; a suite inherited through fork() starts afresh
// first: the file as last read, nothing pending, no save scheduled.
std::unique_lock<std::mutex> lockState(UserDefaults::State& state) {
    std::unique_lock lock(state.mutex);
    if (state.inheritedFromParent) {
        state.inheritedFromParent = false;
        state.pending.clear();
        state.scheduled = false;
        state.failing = false;
        state.values = decltype(state.values)(state.fileValues.begin(), state.fileValues.end());
    }
    return lock;
}

}  // namespace

// The one background thread of the process's suites: saves the suites that
// were written (a burst gathered into one save) and takes in the changes
// other processes make to the suites' files (inotify on their folders).
class UserDefaultsSaver {
public:
    static UserDefaultsSaver& shared() {
        static UserDefaultsSaver* saver = [] {
            auto* made = new UserDefaultsSaver();
            std::atexit([] { UserDefaultsSaver::shared().stop(); });
            ::pthread_atfork([] { UserDefaultsSaver::shared().beforeFork(); },
                             [] { UserDefaultsSaver::shared().afterFork(false); },
                             [] { UserDefaultsSaver::shared().afterFork(true); });
            return made;
        }();
        return *saver;
    }

    void schedule(std::weak_ptr<UserDefaults> suite) {
        {
            std::lock_guard lock(mutex_);
            if (!stopped_) {
                queue_.push_back(std::move(suite));
                startLocked();
                wakeLocked();
                return;
            }
        }
        // After the exit save: nobody else will save it.
        if (auto strong = suite.lock()) strong->save(true, true);
    }

    // Follows changes of the suite's file; false when its folder cannot be
    // watched (yet).
    bool watch(const std::shared_ptr<UserDefaults>& suite) {
        std::lock_guard lock(mutex_);
        if (stopped_) return false;
        if (inotify_ < 0) inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (inotify_ < 0) return false;
        const int descriptor = ::inotify_add_watch(inotify_, suite->file()->parent_path().c_str(),
                                                   IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE);
        if (descriptor < 0) return false;
        auto& entries = watches_[descriptor];
        std::erase_if(entries, [](const Watch& entry) { return entry.suite.expired(); });
        entries.push_back({suite->file()->filename().string(), suite});
        startLocked();
        wakeLocked();
        return true;
    }

    // Saved again by the saver a moment later, at the next write and at exit.
    void keepUnsaved(const std::weak_ptr<UserDefaults>& suite) {
        auto strong = suite.lock();
        if (!strong) return;
        std::lock_guard lock(mutex_);
        unsaved_.insert_or_assign(strong.get(), suite);
        if (stopped_) return;
        startLocked();
        wakeLocked();
    }

    // Every live suite's state, so that a fork finds none mid-save.
    void enrol(UserDefaults::State* state) {
        std::lock_guard lock(suitesMutex_);
        suites_.push_back(state);
    }
    void leave(UserDefaults::State* state) {
        std::lock_guard lock(suitesMutex_);
        std::erase(suites_, state);
    }

private:
    struct Watch {
        std::string fileName;
        std::weak_ptr<UserDefaults> suite;
    };

    void startLocked() {
        if (wake_ < 0) wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (thread_) return;
        threadReady_ = false;
        thread_ = new std::thread([this] { run(); });
        // A new thread allocates while it starts (the sanitizers' runtime
        // among others): a fork from now on finds it past that, in run().
        std::unique_lock ready(readyMutex_);
        readyChanged_.wait(ready, [this] { return threadReady_; });
    }

    void wakeLocked() {
        const std::uint64_t one = 1;
        if (wake_ >= 0) (void)!::write(wake_, &one, sizeof one);
    }

    void run() {
        threadId_.store(std::this_thread::get_id());
        {
            std::lock_guard ready(readyMutex_);
            threadReady_ = true;
        }
        readyChanged_.notify_all();
        // Held except while the thread waits for work: a fork waits until
        // then, so a child never inherits this thread's half-done work (an
        // allocator's or a library's lock it held).
        std::unique_lock busy(activity_);
        for (;;) {
            pollfd fds[2] = {};
            bool retrying = false;
            {
                std::lock_guard lock(mutex_);
                if (stopped_) return;
                fds[0] = {wake_, POLLIN, 0};
                fds[1] = {inotify_, POLLIN, 0};
                retrying = !unsaved_.empty();
            }
            busy.unlock();
            const int polled = ::poll(fds, 2, retrying ? static_cast<int>(kRetryDelay.count()) : -1);
            busy.lock();
            if (polled < 0) continue;
            std::vector<std::shared_ptr<UserDefaults>> work;
            if (polled == 0) {
                // A failed save (the folder's lock held too long by another
                // process, a full disk) is tried again without waiting for
                // the next write.
                std::lock_guard lock(mutex_);
                for (auto& [_, weak] : unsaved_) {
                    if (auto suite = weak.lock()) work.push_back(std::move(suite));
                }
                unsaved_.clear();
            }
            if (fds[1].revents & POLLIN) changedSuites(fds[1].fd, work);
            if (fds[0].revents & POLLIN) {
                std::uint64_t count = 0;
                (void)!::read(fds[0].fd, &count, sizeof count);
                std::this_thread::sleep_for(kGatherDelay);
            }
            {
                std::lock_guard lock(mutex_);
                if (stopped_) return;
                for (auto& weak : queue_) {
                    if (auto suite = weak.lock()) work.push_back(std::move(suite));
                }
                queue_.clear();
            }
            std::sort(work.begin(), work.end());
            work.erase(std::unique(work.begin(), work.end()), work.end());
            for (auto& suite : work) suite->save(false);
        }
    }

    static constexpr auto kRetryDelay = std::chrono::milliseconds(1000);

    // The suites whose file another save (ours or another process's) changed.
    void changedSuites(int descriptor, std::vector<std::shared_ptr<UserDefaults>>& out) {
        alignas(inotify_event) char buffer[8192];
        for (;;) {
            ssize_t length = ::read(descriptor, buffer, sizeof buffer);
            if (length <= 0) return;
            std::lock_guard lock(mutex_);
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
                if (event->mask & IN_Q_OVERFLOW) {
                    for (auto& [_, entries] : watches_) collect(entries, {}, out);
                } else if (event->mask & IN_IGNORED) {
                    // The folder is gone: its suites watch again after their next save.
                    if (auto it = watches_.find(event->wd); it != watches_.end()) {
                        for (auto& entry : it->second) {
                            if (auto suite = entry.suite.lock()) suite->state_->watched.store(false);
                        }
                        watches_.erase(it);
                    }
                } else if (event->len > 0) {
                    if (auto it = watches_.find(event->wd); it != watches_.end()) collect(it->second, event->name, out);
                }
            }
        }
    }

    static void collect(const std::vector<Watch>& entries, std::string_view name,
                        std::vector<std::shared_ptr<UserDefaults>>& out) {
        for (const auto& entry : entries) {
            if (!name.empty() && entry.fileName != name) continue;
            if (auto suite = entry.suite.lock()) out.push_back(std::move(suite));
        }
    }

    void stop() {
        std::thread* thread = nullptr;
        {
            std::lock_guard lock(mutex_);
            stopped_ = true;
            wakeLocked();
            thread = thread_;
        }
        if (thread && thread->joinable()) thread->join();
        std::vector<std::shared_ptr<UserDefaults>> work;
        {
            std::lock_guard lock(mutex_);
            for (auto& weak : queue_) {
                if (auto suite = weak.lock()) work.push_back(std::move(suite));
            }
            for (auto& [_, weak] : unsaved_) {
                if (auto suite = weak.lock()) work.push_back(std::move(suite));
            }
            queue_.clear();
            unsaved_.clear();
        }
        std::sort(work.begin(), work.end());
        work.erase(std::unique(work.begin(), work.end()), work.end());
        for (auto& suite : work) suite->save(true, true);
    }

    // A fork's child has no saver thread and shares the parent's
    // descriptors: it starts afresh (suites it makes are watched again, as
    // are inherited ones after their next save). Every suite's locks are
    // taken for the fork, so no save is half done in the child, whose
    // inherited suites drop what the parent had not saved.
    void beforeFork() {
        // Not when the saver's own thread forks (an observer starting a
        // process): it is busy with that.
        forkWaitsForSaver_ = threadId_.load() != std::this_thread::get_id();
        if (forkWaitsForSaver_) activity_.lock();
        globals().mutex.lock();
        mutex_.lock();
        suitesMutex_.lock();
        for (auto* state : suites_) {
            state->saveMutex.lock();
            state->mutex.lock();
        }
    }
    void afterFork(bool child) {
        for (auto* state : suites_) {
            if (child) {
                state->inheritedFromParent = true;
                state->watched.store(false);
            }
            state->mutex.unlock();
            state->saveMutex.unlock();
        }
        suitesMutex_.unlock();
        if (child) {
            abandoned_ = thread_;  // the parent's thread does not exist here
            thread_ = nullptr;
            if (wake_ >= 0) ::close(wake_);
            if (inotify_ >= 0) ::close(inotify_);
            wake_ = inotify_ = -1;
            // Emptied without freeing: the child of a threaded process may
            // not use the allocator before it execs (a lock another thread
            // held at the fork, the sanitizers' among them, is never
            // released here, and the child would wait on it for ever). The
            // parent's entries are moved into storage that is never
            // destroyed, which takes no allocation.
            new (forsakenQueue_) decltype(queue_)(std::move(queue_));
            new (forsakenWatches_) decltype(watches_)(std::move(watches_));
            new (forsakenUnsaved_) decltype(unsaved_)(std::move(unsaved_));
            threadId_.store(std::thread::id());
        }
        mutex_.unlock();
        globals().mutex.unlock();
        if (forkWaitsForSaver_) activity_.unlock();
    }

    std::mutex mutex_;
    std::vector<std::weak_ptr<UserDefaults>> queue_;
    std::map<const UserDefaults*, std::weak_ptr<UserDefaults>> unsaved_;
    std::map<int, std::vector<Watch>> watches_;  // by inotify watch descriptor
    std::thread* thread_ = nullptr;              // never destroyed: it may outlive exit
    std::thread* abandoned_ = nullptr;
    // What a fork's child took over from its parent, never destroyed.
    alignas(decltype(queue_)) unsigned char forsakenQueue_[sizeof(queue_)]{};
    alignas(decltype(watches_)) unsigned char forsakenWatches_[sizeof(watches_)]{};
    alignas(decltype(unsaved_)) unsigned char forsakenUnsaved_[sizeof(unsaved_)]{};
    // Taken after mutex_ and before any suite's locks.
    std::mutex suitesMutex_;
    // Held by the saver thread while it works; a fork takes it first.
    std::mutex activity_;
    std::atomic<std::thread::id> threadId_{};
    std::mutex readyMutex_;
    std::condition_variable readyChanged_;
    bool threadReady_ = false;
    bool forkWaitsForSaver_ = false;  // between the fork's handlers
    std::vector<UserDefaults::State*> suites_;
    int wake_ = -1;
    int inotify_ = -1;
    bool stopped_ = false;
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
    : name_(std::move(name)), file_(std::move(file)), state_(std::make_unique<State>()) {
    UserDefaultsSaver::shared().enrol(state_.get());
}

UserDefaults::~UserDefaults() {
    // The last chance to save what it holds: no retry follows.
    save(false, true);
    UserDefaultsSaver::shared().leave(state_.get());
}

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
    {
        std::lock_guard lock(globals().mutex);
        if (auto it = globals().suites.find(*name); it != globals().suites.end()) return it->second;
    }
    const auto directory = storageDirectory();
    auto made = make(*name, directory ? std::optional(*directory / (*name + ".plist")) : std::nullopt);
    std::lock_guard lock(globals().mutex);
    auto [it, inserted] = globals().suites.emplace(*name, made);
    return it->second;
}

void UserDefaults::setStorageDirectory(std::filesystem::path directory) {
    std::lock_guard lock(globals().mutex);
    globals().storageDirectory = std::optional(std::move(directory));
}

std::optional<std::filesystem::path> UserDefaults::storageDirectory() {
    {
        std::lock_guard lock(globals().mutex);
        if (globals().storageDirectory) return *globals().storageDirectory;
    }
    // Chosen outside the lock: a report made on the way takes it.
    auto chosen = defaultStorageDirectory();
    std::lock_guard lock(globals().mutex);
    if (!globals().storageDirectory) globals().storageDirectory = std::move(chosen);
    return *globals().storageDirectory;
}

void UserDefaults::setDiagnosticHandler(DiagnosticHandler handler) {
    std::vector<std::string> kept;
    {
        std::lock_guard lock(globals().mutex);
        globals().diagnosticHandler = handler;
        if (handler) kept.swap(globals().keptReports);
    }
    for (const auto& message : kept) handler(message);
}

void UserDefaults::load() {
    if (!file_) return;
    save(false);
    if (UserDefaultsSaver::shared().watch(shared_from_this())) state_->watched.store(true);
}

std::optional<PropertyList> UserDefaults::object(std::string_view key) const {
    auto lock = lockState(*state_);
    auto it = state_->values.find(key);
    if (it == state_->values.end()) return std::nullopt;
    return it->second;
}

void UserDefaults::set(std::optional<PropertyList> value, std::string_view key) {
    bool schedule = false;
    {
        auto lock = lockState(*state_);
        if (file_) state_->pending.insert_or_assign(std::string(key), std::pair{value, ++state_->writes});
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
        if (file_ && !state_->scheduled) {
            state_->scheduled = true;
            schedule = true;
        }
    }
    if (schedule) UserDefaultsSaver::shared().schedule(weak_from_this());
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
        // The home as the file manager takes it: $HOME, else the user database's.
        std::string home;
        if (const char* variable = std::getenv("HOME"); variable && variable[0] == '/') {
            home = variable;
        } else if (auto entry = userDatabaseHomeDirectory()) {
            home = entry->string();
        }
        path = home + path.substr(1);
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
        auto lock = lockState(*state_);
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

bool UserDefaults::synchronize() { return save(false, true); }

bool UserDefaults::save(bool atExit, bool patient) {
    if (!file_) return true;
    std::vector<std::string> reports;
    std::vector<std::string> changedKeys;
    bool ok = true;
    {
        std::lock_guard saving(state_->saveMutex);
        decltype(state_->pending) changes;
        defaults_file::Identity known;
        {
            auto lock = lockState(*state_);
            state_->scheduled = false;
            changes = state_->pending;
            known = state_->fileIdentity;
        }
        if (changes.empty() && defaults_file::identityOf(*file_) == known) return true;

        // Under the folder's lock the file is re-read, so another process's
        // save between our read and our write is never overwritten.
        defaults_file::FolderLock lock(file_->parent_path(), !changes.empty(),
                                       patient ? defaults_file::FolderLock::kPatientWait
                                               : defaults_file::FolderLock::kBriefWait);
        std::string problem;
        bool haveFile = lock.held();
        defaults_file::Values content;
        defaults_file::Identity identity;
        bool write = !changes.empty();
        if (!haveFile) {
            ok = false;
            problem = lock.problem();
        } else if (identity = defaults_file::identityOf(*file_); changes.empty() && identity == known) {
            // Another save may have reused the inode within the clock's
            // tick; a save of ours therefore always reads the file again.
            auto stateLock = lockState(*state_);
            content = state_->fileValues;
        } else {
            auto found = defaults_file::read(*file_);
            identity = found.identity;
            if (found.status == defaults_file::ReadResult::Status::read) {
                content = std::move(found.values);
            } else if (found.status == defaults_file::ReadResult::Status::missing) {
                identity = {};
            } else {
                auto kept = defaults_file::keepAside(*file_);
                {
                    // What this process last read of it is written back.
                    auto stateLock = lockState(*state_);
                    content = state_->fileValues;
                }
                std::string message = "UserDefaults: the file of suite " + name_ + " (" + file_->string() +
                                      ") is damaged (" + found.problem + "); ";
                if (kept) {
                    message += "kept as " + kept->string() +
                               (content.empty() ? "; the suite starts empty" : "; the suite keeps what it last read");
                    identity = {};
                    write = write || !content.empty();
                } else {
                    // Never written over: it is someone's only copy.
                    message += "it could not be moved aside and is left in place";
                    haveFile = false;
                    ok = changes.empty();
                    problem = "a damaged file could not be moved aside";
                }
                reports.push_back(std::move(message));
            }
        }
        if (haveFile && write) {
            for (const auto& [key, change] : changes) {
                if (change.first) {
                    content.insert_or_assign(key, *change.first);
                } else if (auto it = content.find(key); it != content.end()) {
                    content.erase(it);
                }
            }
            auto written = defaults_file::write(*file_, content);
            if (written.ok) {
                identity = written.identity;
                state_->saveCount.fetch_add(1);
            } else {
                ok = false;
                problem = written.problem;
                // The file keeps what it held; read it again next time.
                identity = {};
                content.clear();
                haveFile = false;
            }
        }

        auto stateLock = lockState(*state_);
        if (haveFile) {
            state_->fileValues = std::move(content);
            state_->fileIdentity = identity;
            if (ok && write) {
                for (const auto& [key, change] : changes) {
                    auto it = state_->pending.find(key);
                    if (it != state_->pending.end() && it->second.second == change.second) state_->pending.erase(it);
                }
            }
            decltype(state_->values) view(state_->fileValues.begin(), state_->fileValues.end());
            for (const auto& [key, change] : state_->pending) {
                if (change.first) {
                    view.insert_or_assign(key, *change.first);
                } else {
                    view.erase(key);
                }
            }
            for (const auto& [key, value] : view) {
                auto it = state_->values.find(key);
                if (it == state_->values.end() || !(it->second == value)) changedKeys.push_back(key);
            }
            for (const auto& [key, value] : state_->values) {
                if (!view.contains(key)) changedKeys.push_back(key);
            }
            state_->values = std::move(view);
        }
        if (!ok) {
            if (!state_->failing || atExit) {
                reports.push_back("UserDefaults: the suite " + name_ +
                                  (changes.empty() ? " could not be read from " : " could not be saved to ") +
                                  file_->string() + " (" + problem + "); " +
                                  (atExit ? "its unsaved changes are lost" : "retrying every second, at the next write and at exit"));
            }
            state_->failing = true;
        } else {
            state_->failing = false;
        }
    }
    if (!ok) UserDefaultsSaver::shared().keepUnsaved(weak_from_this());
    for (const auto& message : reports) report(message);
    for (const auto& key : changedKeys) notify(key);
    if (ok && !state_->watched.load()) {
        if (auto self = weak_from_this().lock(); self && UserDefaultsSaver::shared().watch(self)) {
            state_->watched.store(true);
        }
    }
    return ok;
}

std::uint64_t UserDefaults::saveCount() const { return state_->saveCount.load(); }

}  // namespace nvk
