/*
 * Backs the object-loader tests with real files in a temporary directory, an in-memory key store
 * that can be told to fail, and one journal of log events per process. The failure switches act
 * only on getEntry, setEntry and deleteEntry; entry and setStoredEntry bypass them, so a test can
 * inspect or plant bytes while failures are on. Logs are recorded from the first processJournal
 * call onwards, so make that call before running the code whose messages matter.
 */
#include "ObjectLoaderTestSupport.h"

#include "RecordingSink.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace nvk::test_support {

TemporaryDirectory::TemporaryDirectory() {
    // mkdtemp overwrites the six X characters in place, so path_ can only be taken from the string
    // after the call.
    std::string pattern = (std::filesystem::temp_directory_path() / "nvk-object-loader-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryDirectory::~TemporaryDirectory() {
    std::error_code ignored;
    // A test may have taken away the directory's permissions, and remove_all could not then empty
    // it. The error_code overloads keep the destructor from throwing on file-system errors.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

URL TemporaryDirectory::subdirectory(const std::string& name) const {
    std::filesystem::create_directories(path_ / name);
    return URL::fileURL((path_ / name).string(), true);
}

Note Note::decode(Decoder& decoder) {
    auto c = decoder.container();
    return {c.decode<std::string>("id"), c.decode<std::string>("text"), c.decode<std::int64_t>("revision")};
}

void Note::encode(Encoder& encoder) const {
    auto c = encoder.container();
    c.encode("id", key);
    c.encode("text", text);
    c.encode("revision", revision);
}

std::optional<std::string> FakeKeyStore::getEntry(const std::string& name) const {
    std::lock_guard lock(mutex_);
    // Stays in force for every read until failReads is given nullopt.
    if (readError_) throw *readError_;
    auto it = entries_.find(name);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

bool FakeKeyStore::setEntry(const std::string& bytes, const std::string& name) const {
    std::lock_guard lock(mutex_);
    if (refuseWrites_) return false;
    // Counted after the refusal check, so setCount gives accepted writes, including overwrites
    // with the same bytes.
    ++sets_;
    entries_[name] = bytes;
    return true;
}

bool FakeKeyStore::deleteEntry(const std::string& name) const {
    std::lock_guard lock(mutex_);
    if (refuseDeletes_) return false;
    // Deleting an absent name also reports success.
    entries_.erase(name);
    return true;
}

void FakeKeyStore::failReads(std::optional<Error> error) {
    std::lock_guard lock(mutex_);
    readError_ = std::move(error);
}

void FakeKeyStore::refuseWrites(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseWrites_ = refuse;
}

void FakeKeyStore::refuseDeletes(bool refuse) {
    std::lock_guard lock(mutex_);
    refuseDeletes_ = refuse;
}

std::optional<std::string> FakeKeyStore::entry(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(name);
    if (it == entries_.end()) return std::nullopt;
    return it->second;
}

void FakeKeyStore::setStoredEntry(const std::string& name, std::string bytes) {
    std::lock_guard lock(mutex_);
    entries_[name] = std::move(bytes);
}

int FakeKeyStore::setCount() const {
    std::lock_guard lock(mutex_);
    return sets_;
}

const std::shared_ptr<Journal>& processJournal() {
    static const auto* journal = [] {
        // Never freed, so code that logs during static destruction still finds a live journal.
        auto* made = new std::shared_ptr<Journal>(std::make_shared<Journal>());
        Log::configure({std::make_shared<RecordingLoggerType>("recording", *made)}, {}, {});
        return made;
    }();
    return *journal;
}

bool journalHas(const std::string& kind, const std::string& message) {
    for (const auto& event : processJournal()->events(kind)) {
        if (event.message == message) return true;
    }
    return false;
}

std::optional<std::string> fileContents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    // An empty file gives an empty string, distinct from the nullopt of one that cannot be opened.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void writeSparseFile(const std::filesystem::path& file, std::uintmax_t size) {
    writeFile(file, "");
    // resize_file needs an existing file, hence the empty write first; the added length reads as
    // zeros.
    std::filesystem::resize_file(file, size);
}

}  // namespace nvk::test_support
