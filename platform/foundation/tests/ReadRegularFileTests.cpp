/*
 * Checks that file contents are returned only for regular files and only within a size limit. One
 * table of names, limits and rules is run through three readers, by path, relative to an open
 * folder, and as raw bytes, which must all agree. Refusal is an empty optional, distinct from the
 * empty string an empty file gives.
 */
#include "nvk/ReadRegularFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using nvk::FinalSymlink;
using nvk::OversizedFile;

namespace read_regular_file_tests {

// Gives a test its own folder and removes it with everything inside when the test ends, also after
// a failed assertion.
struct TempDir {
    fs::path path;
    TempDir() {
        // A writable array, because mkdtemp puts the chosen name in place of the X characters.
        char pattern[] = "/tmp/nvk-read-regular-XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Every kind of name a reader may meet, against both size rules and both
// link rules. A FIFO without a writer would block a plain open for ever.
TEST(ReadRegularFileTests, ReadsOnlyRegularFilesWithinTheLimit) {
    TempDir dir;
    // The temporary stream is closed at the end of the statement, so all ten bytes are in the file
    // before anything reads it.
    std::ofstream(dir.path / "ten") << "0123456789";
    std::ofstream(dir.path / "empty");
    fs::create_directory(dir.path / "folder");
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    fs::create_symlink(dir.path / "ten", dir.path / "link");

    struct Case {
        const char* name;
        std::size_t limit;
        OversizedFile oversized;
        FinalSymlink link;
        std::optional<std::string> expected;
    };
    // The limit is inclusive: ten bytes pass at 10 and are refused at 9, while at 4 the prefix
    // rule returns "0123". Refusing links concerns links only, so "ten" still reads under that
    // rule.
    const Case cases[] = {
        {"ten", 10, OversizedFile::refuse, FinalSymlink::follow, "0123456789"},
        {"ten", 9, OversizedFile::refuse, FinalSymlink::follow, std::nullopt},
        {"ten", 4, OversizedFile::readPrefix, FinalSymlink::follow, "0123"},
        {"ten", 64, OversizedFile::readPrefix, FinalSymlink::follow, "0123456789"},
        {"empty", 0, OversizedFile::refuse, FinalSymlink::follow, ""},
        {"fifo", 64, OversizedFile::refuse, FinalSymlink::follow, std::nullopt},
        {"folder", 64, OversizedFile::readPrefix, FinalSymlink::follow, std::nullopt},
        {"missing", 64, OversizedFile::refuse, FinalSymlink::follow, std::nullopt},
        {"link", 64, OversizedFile::refuse, FinalSymlink::follow, "0123456789"},
        {"link", 64, OversizedFile::refuse, FinalSymlink::refuse, std::nullopt},
        {"ten", 64, OversizedFile::refuse, FinalSymlink::refuse, "0123456789"},
    };
    // The same names resolved against the open folder.
    const int folder = ::open(dir.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " limit " + std::to_string(c.limit));
        EXPECT_EQ(nvk::readRegularFile(dir.path / c.name, c.limit, c.oversized, c.link), c.expected);
        EXPECT_EQ(nvk::readRegularFileAt(folder, c.name, c.limit, c.oversized, c.link), c.expected);
        const auto bytes = nvk::readRegularFileBytes(dir.path / c.name, c.limit, c.oversized, c.link);
        // Stops the test on a mismatch, so the comparison below dereferences expected only when it
        // holds a value.
        ASSERT_EQ(bytes.has_value(), c.expected.has_value());
        if (bytes) {
            EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.expected);
        }
    }
    ::close(folder);
}

// A device is no regular file, however much it would give.
TEST(ReadRegularFileTests, RefusesDevices) {
    // The prefix rule is the telling choice: a size limit alone would be satisfied with 16 bytes
    // from this endless source, so the refusal must come from the file's type.
    EXPECT_EQ(nvk::readRegularFile("/dev/zero", 16, OversizedFile::readPrefix), std::nullopt);
}

}  // namespace read_regular_file_tests
