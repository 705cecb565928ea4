#pragma once
// What the object-loader tests share: a temporary directory removed at the
// end, a small codable item, and a key store whose reads, writes and
// deletes can be made to fail. Kept light: the killed-writer child and
// every test unit include it; the journal's type is in RecordingSink.h.

#include "nvk/EncryptedObjectLoader.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace nvk::test_support {

class Journal;

class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }
    URL url() const { return URL::fileURL(path_.string(), true); }
    // A sub-directory, created.
    URL subdirectory(const std::string& name) const;

private:
    std::filesystem::path path_;
};

// Coded as {"id", "text", "revision"}.
struct Note {
    std::string key;
    std::string text;
    std::int64_t revision = 0;

    std::string id() const { return key; }
    static Note decode(Decoder& decoder);
    void encode(Encoder& encoder) const;
    friend bool operator==(const Note&, const Note&) = default;
};

class FakeKeyStore final : public ObjectLoaderEncryptionKeyStore {
public:
    std::optional<std::string> getEntry(const std::string& name) const override;
    bool setEntry(const std::string& bytes, const std::string& name) const override;
    bool deleteEntry(const std::string& name) const override;

    // A read failure to throw (other than no such entry), refused writes.
    void failReads(std::optional<Error> error);
    void refuseWrites(bool refuse);
    void refuseDeletes(bool refuse);
    std::optional<std::string> entry(const std::string& name) const;
    void setStoredEntry(const std::string& name, std::string bytes);
    int setCount() const;

private:
    mutable std::mutex mutex_;
    mutable std::map<std::string, std::string> entries_;
    std::optional<Error> readError_;
    bool refuseWrites_ = false;
    bool refuseDeletes_ = false;
    mutable int sets_ = 0;
};

// The process's log journal: configures the logs once with a recording
// sink (every test binary process configures them once).
const std::shared_ptr<Journal>& processJournal();
// Whether the journal holds an event of that kind ("log", "assertion") with
// exactly that message.
bool journalHas(const std::string& kind, const std::string& message);

// The whole file, or none.
std::optional<std::string> fileContents(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& bytes);
// A file of that size that takes (almost) no disk.
void writeSparseFile(const std::filesystem::path& file, std::uintmax_t size);
// Past the loaders' read bound of 64 MiB.
inline constexpr std::uintmax_t kOversizedFileBytes = std::uintmax_t{65} << 20;

}  // namespace nvk::test_support
