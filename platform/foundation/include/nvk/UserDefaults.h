#pragma once
// A user-defaults suite: a named, persistent map from keys to property-list
// values (string, data, integer, real, Boolean, date, array, dictionary).
//
// Suites: standard() is named by the main bundle's identifier (the process
// name when there is none); suite(name) gives the one process-wide object of
// that name. A suite name that cannot name a file ("", ".", "..", a name
// with "/" or NUL, or "NSGlobalDomain") is refused: suite() returns null.
//
// Persistence: one binary property list per suite, "<name>.plist" in the
// storage directory, chosen when the first suite is made unless
// setStorageDirectory() chose it before: $XDG_CONFIG_HOME when absolute,
// else $HOME/.config when $HOME is absolute, else ".config" in the home
// folder the user database names when that folder exists, else a folder of
// this user's alone in the temporary directory ("nvk-user-defaults-<uid>",
// UserDirectories.h). When even that cannot be had (its name taken by
// another user), this is reported and suites are kept in memory only:
// choosing never fails. The file is read when the suite is made. Writes are saved by one background
// thread within a few milliseconds (a burst of writes gathered into one
// save), so a write survives the process being killed shortly after it.
// Several processes may share a suite: a save takes an advisory lock
// (flock on the folder, waited for at most 2 s in the background, 30 s by
// synchronize() and at exit), re-reads the file, applies
// only this process's own changes and removals since its last save, and
// writes the file atomically (temporary file in the same folder, fsync,
// rename, mode 0600). Changes other processes make to the file are taken in
// when it changes (inotify on the folder), and observers of changed keys are
// called. synchronize() saves at once and takes in the file's changes. A
// failed save is reported once, kept, and retried by the saver every second,
// at the next write and at exit.
//
// The file is outside input: only a regular file of at most 8 MiB holding a
// dictionary is read. Anything else at the path is damaged: it is reported
// and kept aside under a name no other file has
// ("<name>.plist.damaged-<UTC time>-<pid>[-<n>]"); the suite keeps what it
// last read of the file (empty at start) and writes that back.
//
// Reports (damaged files, failed saves) go to the diagnostic handler
// (setDiagnosticHandler); without one they go to standard error and the
// first 32 are kept for the handler set later.
//
// A child made by fork() starts afresh: without the saver thread, with no
// save of the parent's half done (a fork waits until the saver thread is
// idle and no save is in progress; an observer called on the saver thread
// must therefore not wait for a thread that forks), and
// with each inherited suite as its file was last read: the parent's unsaved
// writes, scheduled and failed saves stay the parent's, never saved by the
// child. Its suites are watched again after their first save in the child.
//
// URLs: setURL() stores the absolute URL text; url() reads a string entry as
// an absolute URL, or as a file path (with "~" expanded) when it has no
// scheme.
//
// Observation: observe(key, callback) calls back after every write of key
// (set, removal, URL write), on the writing thread, and after another
// process's change to it is taken in, on the saver thread; always after the
// suite's lock is released; callbacks re-read the suite. The registration lasts until
// the returned token is destroyed or cancelled; once cancel() has returned
// on a thread, that thread never again calls the callback (a call already
// running on another thread may finish). Callbacks may write, observe and
// cancel re-entrantly.
//
// Thread safety: every operation may be called from any thread. A read is
// one mutex and one hash lookup plus the copy of the value.

#include "nvk/PropertyList.h"
#include "nvk/URL.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk {

class UserDefaults;

// Move-only; ends the observation when destroyed.
class UserDefaultsObservation {
public:
    UserDefaultsObservation() = default;
    UserDefaultsObservation(UserDefaultsObservation&& other) noexcept;
    UserDefaultsObservation& operator=(UserDefaultsObservation&& other) noexcept;
    ~UserDefaultsObservation();

    void cancel();
    bool isActive() const;

private:
    friend class UserDefaults;
    struct Entry;
    UserDefaultsObservation(std::weak_ptr<UserDefaults> store, std::string key, std::shared_ptr<Entry> entry);

    std::weak_ptr<UserDefaults> store_;
    std::string key_;
    std::shared_ptr<Entry> entry_;
};

class UserDefaults : public std::enable_shared_from_this<UserDefaults> {
public:
    using DiagnosticHandler = std::function<void(const std::string& message)>;

    static std::shared_ptr<UserDefaults> standard();
    // None gives the standard suite; a refused name gives null.
    static std::shared_ptr<UserDefaults> suite(const std::optional<std::string>& name);
    static bool isValidSuiteName(std::string_view name);

    // A suite kept outside the process-wide table (tests, benchmarks): file
    // none keeps it in memory only. It saves pending writes when destroyed.
    static std::shared_ptr<UserDefaults> make(std::string name, std::optional<std::filesystem::path> file);

    // Where suites made later keep their files; none: in memory only.
    static void setStorageDirectory(std::filesystem::path directory);
    static std::optional<std::filesystem::path> storageDirectory();
    // Receives the reports of damaged files and failed saves (see above).
    static void setDiagnosticHandler(DiagnosticHandler handler);

    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& name() const { return name_; }
    const std::optional<std::filesystem::path>& file() const { return file_; }

    std::optional<PropertyList> object(std::string_view key) const;
    // None removes the entry.
    void set(std::optional<PropertyList> value, std::string_view key);
    void removeObject(std::string_view key) { set(std::nullopt, key); }
    std::optional<URL> url(std::string_view key) const;
    void setURL(const std::optional<URL>& url, std::string_view key);
    // A Boolean, or an integer other than 0; false otherwise.
    bool boolForKey(std::string_view key) const;
    // Every entry, keys sorted.
    PropertyList::Dictionary dictionaryRepresentation() const;

    [[nodiscard]] UserDefaultsObservation observe(std::string key, std::function<void()> callback);

    // Saves now when there are unsaved writes and takes in the file's
    // changes; false when the save failed (it is retried later).
    bool synchronize();
    // How many times the file has been written (benchmarks, tests).
    std::uint64_t saveCount() const;

    struct State;

private:
    friend class UserDefaultsObservation;
    friend class UserDefaultsSaver;
    UserDefaults(std::string name, std::optional<std::filesystem::path> file);
    void load();
    // atExit: the last attempt, reported even when the failure was already.
    // patient: waits long for another process's save (synchronize(), exit);
    // otherwise briefly, as a save in the background that is retried.
    bool save(bool atExit, bool patient = false);
    void notify(const std::string& key);
    void removeObservation(const std::string& key, const std::shared_ptr<UserDefaultsObservation::Entry>& entry);

    std::string name_;
    std::optional<std::filesystem::path> file_;
    std::unique_ptr<State> state_;
};

}  // namespace nvk
