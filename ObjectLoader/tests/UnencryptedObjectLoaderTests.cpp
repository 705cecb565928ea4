/*
 * Checks the plain loader against real files: their exact content, which names it lists or
 * refuses, and what happens to files it cannot decode. Files are often planted directly in the
 * directory, so that the loader meets things it did not write. Writes go through a hidden
 * temporary file that is then renamed, and several tests depend on that: a killed process must
 * leave the last complete copy, and a delete must tell an abandoned temporary from one still in
 * use. The remaining tests cover name lengths and file permissions.
 */
#include "ObjectLoaderTestSupport.h"
#include "RecordingSink.h"
#include "nvk/CocoaError.h"
#include "nvk/FileDescriptor.h"
#include "nvk/PropertyListCoders.h"
#include "nvk/UnencryptedObjectLoader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

// POSIX leaves it to the program to declare this variable; posix_spawn needs it to pass the
// environment on to the child.
extern char** environ;

namespace unencrypted_object_loader_tests {

using namespace nvk;
using test_support::Note;
using test_support::TemporaryDirectory;
using Policy = ObjectLoaderDecodingFailurePolicy;

// Returns 0 when nothing is thrown, so comparing with 0 tests for any failure. Exceptions that are
// not an Error pass through and fail the test.
std::int64_t errorCode(const std::function<void()>& body) {
    try {
        body();
    } catch (const Error& error) {
        return error.code();
    }
    return 0;
}

struct UnencryptedLoaderTest : ::testing::Test {
    TemporaryDirectory dir;
    UnencryptedObjectLoader<Note> loader{dir.url(), Policy::deleteFile()};
};

// Has a field name in camel case, createdAt, so that the JSON test can see it converted to
// created_at on disk and back.
struct Stamped {
    std::string key;
    std::int64_t createdAt = 0;
    std::string id() const { return key; }
    static Stamped decode(Decoder& decoder) {
        auto c = decoder.container();
        return {c.decode<std::string>("key"), c.decode<std::int64_t>("createdAt")};
    }
    void encode(Encoder& encoder) const {
        auto c = encoder.container();
        c.encode("key", key);
        c.encode("createdAt", createdAt);
    }
    friend bool operator==(const Stamped&, const Stamped&) = default;
};

TEST_F(UnencryptedLoaderTest, KeepsEachItemInItsOwnFileAsTheCoderWritesIt) {
    // Deliberately out of order: loadItems returns them sorted by name, as "a", "b", "with
    // space.v2". The dot in the last name checks that only the final extension is removed.
    const std::vector<Note> notes = {{"b", "second", 2}, {"a", "first", 1}, {"with space.v2", "third", 3}};
    loader.persistItems(notes);
    // The plain format: the item's binary property list and nothing else.
    EXPECT_EQ(test_support::fileContents(dir.path() / "a.data"), PropertyListEncoder().encode(notes[1]));
    EXPECT_EQ(loader.loadItem("with space.v2"), notes[2]);
    EXPECT_EQ(loader.loadItem("missing"), std::nullopt);
    EXPECT_EQ(loader.loadItems(), (std::vector<Note>{notes[1], notes[0], notes[2]}));
    EXPECT_EQ(loader.loadItemIDs(), (std::set<std::string>{"a", "b", "with space.v2"}));
    loader.persist({"a", "changed", 4});
    EXPECT_EQ(loader.loadItem("a")->text, "changed");
    loader.deleteItem(notes[0]);
    // Deleting an item that does not exist is no error.
    loader.deleteItemWithID("missing");
    EXPECT_EQ(loader.loadItemIDs(), (std::set<std::string>{"a", "with space.v2"}));
    loader.deleteAllItems();
    EXPECT_TRUE(loader.loadItems().empty());

    // JSON coding: snake-case keys on disk, read back converted.
    UnencryptedObjectLoader<Stamped> json(dir.url(), Policy::keep(), false, "json");
    json.persist({"k", 7});
    // Comparing the whole text also fixes the key order and the absence of spaces.
    EXPECT_EQ(test_support::fileContents(dir.path() / "k.json"), R"({"created_at":7,"key":"k"})");
    EXPECT_EQ(json.loadItem("k"), (Stamped{"k", 7}));
}

TEST_F(UnencryptedLoaderTest, ListsOnlyRegularNamesWithTheExactExtension) {
    loader.persist({"kept", "t", 1});
    // Near misses, one for each rule: another letter case, another extension, a name with nothing
    // before the extension, no extension, and the form of a temporary file.
    for (const char* name : {"upper.DATA", "other.txt", ".data", "noextension", ".kept.data.0123abcd.tmp"}) {
        test_support::writeFile(dir.path() / name, "junk");
    }
    EXPECT_EQ(loader.loadItems(), (std::vector<Note>{{"kept", "t", 1}}));
    EXPECT_EQ(loader.loadItemIDs(), (std::set<std::string>{"kept"}));
    loader.deleteAllItems();
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "upper.DATA"));
    // This name has eight hex digits and stays; the crash test expects deleteAllItems to clear a
    // name with twelve.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / ".kept.data.0123abcd.tmp"));

    // A missing directory is the platform's error; an empty one is empty.
    UnencryptedObjectLoader<Note> missing(URL::fileURL((dir.path() / "absent").string(), true), Policy::keep());
    EXPECT_NE(errorCode([&] { (void)missing.loadItems(); }), 0);
    EXPECT_NE(errorCode([&] { (void)missing.loadItemIDs(); }), 0);
    EXPECT_NE(errorCode([&] { missing.deleteAllItems(); }), 0);
    // Persisting does not create the missing directory; it fails like the reads.
    EXPECT_NE(errorCode([&] { missing.persist({"x", "t", 1}); }), 0);
    // A directory in an item's place is a read error, never followed.
    std::filesystem::create_directory(dir.path() / "dir.data");
    // The name has the right extension, so it is listed, and the failed read ends the load instead
    // of being skipped.
    EXPECT_NE(errorCode([&] { (void)loader.loadItems(); }), 0);
}

TEST_F(UnencryptedLoaderTest, RefusesNamesThatAreNotOnePathComponent) {
    std::filesystem::create_directory(dir.path() / "sub");
    // The length 8 keeps the embedded zero byte; without it the string would end at "nul", which
    // is a valid name.
    for (const std::string& name : std::vector<std::string>{"", "sub/escape", "../escape", ".", "..", std::string("nul\0byte", 8)}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorCode([&] { loader.persist({name, "t", 1}); }), CocoaError::fileWriteInvalidFileName);
        // Reading reports its own code, while writing and deleting share the write code.
        EXPECT_EQ(errorCode([&] { (void)loader.loadItem(name); }), CocoaError::fileReadInvalidFileName);
        EXPECT_EQ(errorCode([&] { loader.deleteItemWithID(name); }), CocoaError::fileWriteInvalidFileName);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() / "sub"));
    // Where "../escape" would have landed if the name had been joined to the path unchecked.
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "escape.data"));
    EXPECT_FALSE(std::filesystem::exists(dir.path() / ".data"));
    // persistItems stops at the refused one: the first stays, the third is never written.
    EXPECT_NE(errorCode([&] { loader.persistItems({{"one", "t", 1}, {"a/b", "t", 2}, {"three", "t", 3}}); }), 0);
    EXPECT_EQ(loader.loadItemIDs(), (std::set<std::string>{"one"}));
}

TEST(UnencryptedObjectLoaderPolicyTests, AppliesThePolicyToFilesThatDoNotDecode) {
    // One policy setup; quarantineExists false covers a quarantine directory that was never
    // created.
    struct Case {
        const char* name;
        bool quarantine;
        bool deletes;
        bool quarantineExists;
    };
    for (const Case& c : {Case{"delete", false, true, true}, Case{"keep", false, false, true},
                          Case{"quarantine", true, false, true}, Case{"quarantine missing", true, false, false}}) {
        SCOPED_TRACE(c.name);
        TemporaryDirectory dir;
        const auto items = dir.subdirectory("items");
        const std::filesystem::path quarantineDir = dir.path() / "quarantine";
        if (c.quarantineExists) {
            std::filesystem::create_directory(quarantineDir);
            // Takes the target name in advance, so moving the bad file has to replace an older
            // one.
            test_support::writeFile(quarantineDir / "bad.data", "older");
        }
        const Policy policy = c.quarantine ? Policy::quarantine(URL::fileURL(quarantineDir.string(), true))
                                           : c.deletes ? Policy::deleteFile() : Policy::keep();
        UnencryptedObjectLoader<Note> loader(items, policy);
        loader.persist({"good", "t", 1});
        const auto bad = std::filesystem::path(items.path()) / "bad.data";
        test_support::writeFile(bad, "not a property list");
        // For plain files an undecodable item is left out and the load succeeds, unlike the sealed
        // loader, which throws when a file cannot be opened.
        EXPECT_EQ(loader.loadItems(), (std::vector<Note>{{"good", "t", 1}}));
        EXPECT_EQ(loader.loadItem("bad"), std::nullopt);
        // Without its directory the quarantine move cannot happen, and the file stays where it
        // was, as under the keep policy.
        const bool moved = c.quarantine && c.quarantineExists;
        EXPECT_EQ(std::filesystem::exists(bad), !c.deletes && !moved);
        if (moved) {
            EXPECT_EQ(test_support::fileContents(quarantineDir / "bad.data"), "not a property list");
        }
    }
}

TEST(UnencryptedObjectLoaderPolicyTests, AFileTooLargeToReadMeetsThePolicyAndIsSkipped) {
    for (bool deletes : {true, false}) {
        SCOPED_TRACE(deletes ? "delete" : "keep");
        TemporaryDirectory dir;
        UnencryptedObjectLoader<Note> loader(dir.url(), deletes ? Policy::deleteFile() : Policy::keep());
        loader.persist({"good", "t", 1});
        const auto big = dir.path() / "big.data";
        test_support::writeSparseFile(big, test_support::kOversizedFileBytes);
        EXPECT_EQ(loader.loadItems(), (std::vector<Note>{{"good", "t", 1}}));
        EXPECT_EQ(std::filesystem::exists(big), !deletes);
        // A kept file is skipped again on each load and never turns into an error.
        EXPECT_EQ(loader.loadItems(), (std::vector<Note>{{"good", "t", 1}}));

        // The delete policy has removed the first one, so the single-item path needs a new file.
        test_support::writeSparseFile(big, test_support::kOversizedFileBytes);
        EXPECT_EQ(loader.loadItem("big"), std::nullopt);
        EXPECT_EQ(std::filesystem::exists(big), !deletes);
    }

    // An item whose file would pass the bound is refused, so the policy
    // never meets a file this store wrote itself.
    TemporaryDirectory dir;
    UnencryptedObjectLoader<Note> loader(dir.url(), Policy::deleteFile());
    // 64 << 20 is 67108864 characters of text; the other fields and the encoding push the file
    // past the bound.
    EXPECT_EQ(errorCode([&] { loader.persist({"huge", std::string(std::size_t{64} << 20, 'x'), 1}); }),
              CocoaError::fileWriteUnknown);
    // The refusal leaves neither an item nor a temporary file.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// An item whose identifier is a UUID, so that not every file name can be turned back into one.
struct Keyed {
    UUID key;
    UUID id() const { return key; }
    static Keyed decode(Decoder& decoder) {
        // Dereferences the parsed UUID directly, so the stored text must be a valid UUID; the test
        // only stores what uuidString produced.
        return {*UUID::fromString(decoder.container().decode<std::string>("key"))};
    }
    void encode(Encoder& encoder) const { encoder.container().encode("key", key.uuidString()); }
};

TEST(UnencryptedObjectLoaderLogTests, NamesThatAreNoIdentifierAreLoggedAndLeftOut) {
    const auto& journal = test_support::processJournal();
    TemporaryDirectory dir;
    UnencryptedObjectLoader<Keyed> loader(dir.url(), Policy::keep());
    const Keyed item{UUID()};
    loader.persist(item);
    // A readable item under a name that is no UUID.
    std::filesystem::copy_file(dir.path() / (item.key.uuidString() + ".data"), dir.path() / "notes.data");
    EXPECT_EQ(loader.loadItemIDs(), (std::set<UUID>{item.key}));
    // Loading decodes the content and not the name, so the copy counts as a second item, while
    // loadItemIDs has to parse the name and leaves it out.
    EXPECT_EQ(loader.loadItems().size(), 2u);
    bool logged = false;
    // Searches all events, because the journal serves the whole process and may hold entries from
    // other tests.
    for (const auto& event : journal->events("log")) {
        if (event.logName == "object-loader" && event.message == "Failed to decode filename as item ID") logged = true;
    }
    EXPECT_TRUE(logged);
    // Main-thread use is reported, prefixed with the item type.
    bool reported = false;
    for (const auto& event : journal->events("assertion")) {
        // The test body runs on the main thread, so the loader calls above are enough to cause the
        // report.
        if (event.message == "[Keyed] IO should happen off the main thread") reported = true;
    }
    EXPECT_TRUE(reported);
}

// A writer killed in the middle of a write leaves the last complete copy.
TEST(UnencryptedObjectLoaderCrashTests, AKilledWriterLeavesTheOldCopyReadable) {
    TemporaryDirectory dir;
    const std::string directory = dir.path().string();
    // posix_spawn expects a null-terminated array of non-const pointers; directory must outlive
    // the call because argv points into it.
    char* argv[] = {const_cast<char*>(NVK_OBJECT_LOADER_WRITER_CHILD), const_cast<char*>(directory.c_str()), nullptr};
    UnencryptedObjectLoader<Note> loader(dir.url(), Policy::deleteFile());
    for (int round = 0; round < 3; ++round) {
        pid_t child = 0;
        // posix_spawn returns the error number itself, so 0 is success and errno is not consulted.
        ASSERT_EQ(::posix_spawn(&child, argv[0], nullptr, nullptr, argv, environ), 0);
        // Wait (bounded) until a complete copy exists and the next write is under way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        bool midWrite = false;
        while (!midWrite && std::chrono::steady_clock::now() < deadline) {
            // Without a finished note.data there would be no old copy to fall back on, so a
            // temporary file alone is not enough.
            if (std::filesystem::exists(dir.path() / "note.data")) {
                for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
                    // A size above zero means that the writer has begun to fill the file and not
                    // merely created it.
                    if (entry.path().extension() == ".tmp" && entry.file_size() > 0) midWrite = true;
                }
            }
            if (!midWrite) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(child, SIGKILL);
        // Waiting for the killed child makes sure that it has stopped writing before the files are
        // checked.
        int status = 0;
        ::waitpid(child, &status, 0);
        // Asserted only after the kill, so a timeout does not leave the child running.
        ASSERT_TRUE(midWrite);
        const auto note = loader.loadItem("note");
        ASSERT_TRUE(note);
        // 4 << 20 is 4194304 characters; a copy that was cut short would fail here.
        ASSERT_EQ(note->text.size(), std::size_t{4} << 20);
        // Every character must equal the first, so a mix of two writes would show up.
        EXPECT_EQ(note->text.find_first_not_of(note->text[0]), std::string::npos);
        // Odd revisions are filled with A and even ones with B, which ties the text to the
        // revision stored beside it.
        EXPECT_EQ(note->text[0], note->revision % 2 ? 'A' : 'B');
        // The partial temporary file is never listed.
        EXPECT_EQ(loader.loadItems().size(), 1u);
    }
    // Forgetting the item forgets its interrupted copies too; another
    // item and its own interrupted copy stay.
    loader.persist({"other", "kept", 1});
    // A temporary name carries its item's name, and that is how the delete below can spare this
    // one.
    test_support::writeFile(dir.path() / ".other.data.0123456789ab.tmp", "interrupted");
    loader.deleteItemWithID("note");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) left.push_back(entry.path().filename());
    // Directory iteration has no fixed order, so the names are sorted before comparing; the
    // leading dot sorts first.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{".other.data.0123456789ab.tmp", "other.data"}));
    loader.deleteAllItems();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A delete leaves alone the copy of a write that is still under way: that
// write's rename still lands.
TEST_F(UnencryptedLoaderTest, DeletingAnItemLeavesTheCopyOfALiveWrite) {
    const auto live = dir.path() / ".note.data.0123456789ab.tmp";
    test_support::writeFile(live, "being written");
    // The lock plays the part of a live writer. flock locks belong to the open file description,
    // so this one also conflicts with a lock tried on another descriptor in the same process. A
    // read-only descriptor is enough for it.
    FileDescriptor writer(::open(live.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(writer.get(), LOCK_EX), 0);
    loader.persist({"note", "t", 1});
    // Removes the item itself but must pass over the locked temporary file.
    loader.deleteItemWithID("note");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "note.data"));
    EXPECT_TRUE(std::filesystem::exists(live));
    // Closing the descriptor releases the lock, so the file now counts as abandoned. The next
    // delete clears it although the item is already gone.
    writer.reset();
    loader.deleteItemWithID("note");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST_F(UnencryptedLoaderTest, EveryNameThatFitsOnePathComponentIsWritten) {
    // ".data" takes 5 of the 255 bytes a name may have.
    const std::string wide = "\xc3\xa9";  // two bytes
    struct Case {
        std::string name;
        bool fits;
    };
    // Besides the item name, the temporary name must fit. The form seen above, a dot, the name,
    // ".data", a dot, 12 digits and ".tmp", adds 23 bytes: 232 gives 255 and just fits, while 233
    // gives 256. From there on the loader needs a shorter temporary name. 250 + 5 = 255 is the
    // last item name that fits, and 251 gives 256.
    for (const auto& c : std::vector<Case>{
             {std::string(232, 'i'), true},
             {std::string(233, 'i'), true},
             {std::string(250, 'i'), true},
             {[&] {
                  // Builds 125 two-byte characters, 250 bytes in all, because the limit counts
                  // bytes and not characters.
                  std::string name;
                  while (name.size() < 250) name += wide;
                  return name;
              }(),
              true},
             {std::string(251, 'i'), false},
         }) {
        SCOPED_TRACE(std::to_string(c.name.size()) + " bytes");
        if (!c.fits) {
            EXPECT_NE(errorCode([&] { loader.persist({c.name, "t", 1}); }), 0);
            continue;
        }
        loader.persist({c.name, "t", 1});
        // A second write replaces an existing file, so the rename has to work at this length as
        // well.
        loader.persist({c.name, "again", 2});
        EXPECT_EQ(loader.loadItem(c.name), (Note{c.name, "again", 2}));
    }
    // Four of the five cases fit; the refused one must not appear.
    EXPECT_EQ(loader.loadItemIDs().size(), 4u);
    loader.deleteAllItems();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(UnencryptedObjectLoaderModeTests, ItemsAreTheOwnersAlone) {
    namespace fs = std::filesystem;
    TemporaryDirectory dir;
    // Starts with the common mode 0755, so the test can see the loader narrow it.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    test_support::writeFile(dir.path() / "old.data", "junk");
    // An existing file with mode 0644, readable by everyone, which a later write will replace.
    fs::permissions(dir.path() / "old.data", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                 fs::perms::others_read);
    UnencryptedObjectLoader<Note> loader(dir.url(), Policy::deleteFile());
    // The constructor alone has set the directory to 0700, before any item is written.
    EXPECT_EQ(fs::status(dir.path()).permissions(), fs::perms::owner_all);
    loader.persist({"new", "t", 1});
    // Overwriting must not carry over the old file's wider mode; both files end up as 0600.
    loader.persist({"old", "t", 1});
    for (const char* name : {"new.data", "old.data"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(fs::status(dir.path() / name).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    }
}

}  // namespace unencrypted_object_loader_tests
