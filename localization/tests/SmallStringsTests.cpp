/*
 * Runs SmallStrings against real bundle folders on disk. Tests plant table files, build an
 * instance whose device locales come from a fixed list, then check configure, string and
 * stringForLocale. Failures show in two ways: configure throws a typed error, which thrownError
 * captures and isCase sorts, while a failed load during a lookup prints a line that
 * ReportCollector picks out of standard output. The order of calls matters, because a successful
 * configure, or a lookup that needs the device table, settles that table for the life of the
 * instance.
 */
#include "nvk/SmallStrings.h"

#include "TableFixtures.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <thread>

namespace nvk {
namespace small_strings_tests {

using test_support::TemporaryBundle;
using test_support::readFile;
using test_support::tableFile;

// Serves both the provider lists and the expected chains, so both sides of a comparison go through
// the same Locale constructor.
std::vector<Locale> locales(std::initializer_list<const char*> identifiers) {
    std::vector<Locale> result;
    for (const char* id : identifiers) result.emplace_back(id);
    return result;
}

// The list is built at once and owned by the returned function. Capturing the initializer_list
// itself would leave it pointing at an array that is gone by the time SmallStrings asks for the
// locales.
SmallStrings::DeviceLocalesProvider prefer(std::initializer_list<const char*> identifiers) {
    return [list = locales(identifiers)] { return list; };
}

std::string fixture(std::string_view name) {
    return readFile(std::filesystem::path(NVK_TEST_DATA_DIR) / "lzfse" / name);
}

// Collects the load failures that the loader prints to standard output,
// by pointing standard output at a temporary file for the collector's life.
// Anything else printed meanwhile (test failures) is passed on afterwards.
class ReportCollector {
public:
    // Text already buffered has to reach the real output before the switch; otherwise it would
    // land in the temporary file and be taken for something printed during the collector's life.
    ReportCollector() : file_(std::tmpfile()) {
        std::fflush(stdout);
        // The duplicate keeps the real output open while descriptor 1 points at the file, and
        // gives the destructor something to restore.
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(::fileno(file_), STDOUT_FILENO);
    }
    // The order matters: lines() flushes stdout while it still points at the file, then the real
    // output comes back, and only then are the other lines printed again. Reports are dropped
    // here.
    ~ReportCollector() {
        const auto printed = lines();
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        std::fclose(file_);
        for (const auto& line : printed) {
            if (!isReport(line)) std::printf("%s\n", line.c_str());
        }
    }
    // A copy would restore and close the same descriptor and file a second time.
    ReportCollector(const ReportCollector&) = delete;
    ReportCollector& operator=(const ReportCollector&) = delete;

    // Returns every report since construction and consumes nothing, so counts taken later in a
    // test include the earlier reports.
    std::vector<std::string> messages() const {
        std::vector<std::string> reports;
        for (auto& line : lines()) {
            if (isReport(line)) reports.push_back(std::move(line));
        }
        return reports;
    }

private:
    static bool isReport(const std::string& line) { return line.starts_with("Error loading localization: "); }

    // Rereads the whole file on each call. pread leaves the file offset alone, and stdout shares
    // that offset through dup2, so later prints still append after the earlier ones.
    std::vector<std::string> lines() const {
        // The loader's output may still sit in the stdio buffer, where fstat and pread cannot see
        // it.
        std::fflush(stdout);
        struct stat status {};
        ::fstat(::fileno(file_), &status);
        std::string text(static_cast<std::size_t>(status.st_size), '\0');
        const auto count = ::pread(::fileno(file_), text.data(), text.size(), 0);
        // A short read trims the text to what arrived, and a failed one (-1) gives no lines.
        text.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
        std::vector<std::string> result;
        std::size_t begin = 0;
        // A final newline adds no empty line: "a\nb\n" gives "a" and "b", because begin then
        // equals the size. A last line without a newline is kept.
        while (begin < text.size()) {
            const auto end = text.find('\n', begin);
            result.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
            if (end == std::string::npos) break;
            begin = end + 1;
        }
        return result;
    }

    std::FILE* file_;
    int saved_ = -1;
};

// The case the call threw, or none.
template <class F>
std::optional<SmallStrings::Error> thrownError(F&& call) {
    // Only the SmallStrings error type is caught. Any other exception passes through to the test
    // framework, so it cannot be mistaken for "nothing thrown".
    try {
        std::forward<F>(call)();
    } catch (const TypedError<SmallStrings::Error>& error) {
        return error.payload();
    }
    return std::nullopt;
}

// No error counts as false, so a call that unexpectedly succeeds fails the expectation too.
template <class Case>
bool isCase(const std::optional<SmallStrings::Error>& error) {
    return error && std::holds_alternative<Case>(error->value);
}

using E = SmallStrings::Error;

// The chain gains the parent language: pt-BR, en becomes pt-BR, pt, en. No pt-BR file exists, so
// pt is the first table found and wins over en.
TEST(SmallStringsTests, ConfigureWalksTheWholeChainAndKeepsTheFirstTable) {
    TemporaryBundle tables;
    tables.writeTable("pt", R"({"Cancel":"Cancelar"})");
    tables.writeTable("en", R"({"Cancel":"Cancel"})");
    SmallStrings strings(nullptr, prefer({"pt-BR", "en"}));

    const auto configuration = strings.configure(tables.bundle());
    EXPECT_EQ(configuration.localeChain, locales({"pt-BR", "pt", "en"}));
    EXPECT_EQ(configuration.localeIdentifier, "pt");

    const auto hit = strings.string("Cancel", "Cancel");
    EXPECT_EQ(hit.value, "Cancelar");
    EXPECT_EQ(hit.localeIdentifier, "pt");
    EXPECT_EQ(strings.string("Missing", "Default").value, "Default");
    // Without a default, the key itself is the value.
    EXPECT_EQ(strings.string("Missing").value, "Missing");
}

TEST(SmallStringsTests, MissingFilesAreSkippedSilently) {
    ReportCollector reports;
    TemporaryBundle tables;
    tables.writeTable("en", R"({"Retry":"Retry!"})");
    SmallStrings strings(nullptr, prefer({"de-AT", "en"}));
    EXPECT_EQ(strings.configure(tables.bundle()).localeIdentifier, "en");
    EXPECT_EQ(strings.string("Retry").value, "Retry!");
    EXPECT_TRUE(reports.messages().empty());
}

// The en file holds cut-off JSON. configure reads past the good pt table and fails on it, so one
// broken file later in the chain costs the device its strings, here "Cancelar".
TEST(SmallStringsTests, ABrokenLaterTableFailsConfigureButTheLazyPathFallsBack) {
    TemporaryBundle tables;
    tables.writeTable("pt", R"({"Cancel":"Cancelar"})");
    tables.writeTable("en", R"({"Cancel":)");
    {
        SmallStrings strings(nullptr, prefer({"pt", "en"}));
        EXPECT_TRUE(isCase<E::FailedParsingJSON>(thrownError([&] { strings.configure(tables.bundle()); })));
        // configure stored the bundle and left the device table empty.
        ReportCollector reports;
        // This lookup loads from the bundle that the failed configure left behind, meets the
        // broken en table again, and reports it instead of throwing. The result is the caller's
        // default under the current locale's identifier.
        const auto lookup = strings.string("Cancel", "Cancel");
        EXPECT_EQ(lookup.value, "Cancel");
        EXPECT_EQ(lookup.localeIdentifier, Locale::current().identifier());
        ASSERT_EQ(reports.messages().size(), 1u);
        // rfind with position 0 is a prefix test, which leaves the parser's own message after the
        // parenthesis open.
        EXPECT_EQ(reports.messages()[0].rfind("Error loading localization: failedParsingJSON(", 0), 0u);
        // The fallback stays for the life of the instance.
        EXPECT_TRUE(isCase<E::CacheAlreadyLoaded>(thrownError([&] { strings.configure(tables.bundle()); })));
    }
}

// An empty JSON object is a valid table and counts as the first one found. Its emptiness then
// decides the result, and the error names the whole chain, including en, whose table has content.
TEST(SmallStringsTests, AnEmptyFirstTableMeansNoLocalizationsEvenWithLaterContent) {
    TemporaryBundle tables;
    tables.writeFile("pt", fixture("empty-object.json.lzfse"));
    tables.writeTable("en", R"({"Cancel":"Cancel"})");
    SmallStrings strings(nullptr, prefer({"pt", "en"}));
    const auto error = thrownError([&] { strings.configure(tables.bundle()); });
    ASSERT_TRUE(isCase<E::NoLocalizationsFound>(error));
    EXPECT_EQ(std::get<E::NoLocalizationsFound>(error->value).locales, locales({"pt", "en"}));
}

// With no device locales there is no file to try, even though an en table exists. The printed form
// of the empty list is fixed here as well.
TEST(SmallStringsTests, AnEmptyChainFindsNothing) {
    TemporaryBundle tables;
    tables.writeTable("en", R"({"a":"b"})");
    SmallStrings strings(nullptr, prefer({}));
    const auto error = thrownError([&] { strings.configure(tables.bundle()); });
    ASSERT_TRUE(isCase<E::NoLocalizationsFound>(error));
    EXPECT_TRUE(std::get<E::NoLocalizationsFound>(error->value).locales.empty());
    EXPECT_EQ(error->errorDescription(), "noLocalizationsFound([])");
}

// Two codes split the failures: 2 when the bytes do not give usable JSON, 6 when the JSON parses
// but is not a table of strings. A bare top-level string falls under 2, not 6.
TEST(SmallStringsTests, FileContentErrors) {
    struct Case {
        const char* name;
        std::string bytes;
        std::int64_t expectedCode;
    };
    const std::int64_t parsing = 2, content = 6;
    // This JSON is 21 bytes long. Cutting its file to 20 bytes leaves the 8-byte size word, 8
    // bytes of block header and 4 of the 21 data bytes.
    const std::string table = R"({"Cancel":"Cancelar"})";
    const Case cases[] = {
        {"number value", fixture("number-value.json.lzfse"), content},
        {"top-level array", fixture("array.json.lzfse"), content},
        {"bare string", fixture("bare-string.json.lzfse"), parsing},
        {"size word smaller than the output", fixture("short-size.json.lzfse"), parsing},
        {"0-byte file", "", parsing},
        {"5-byte file", "\x05\x00\x00\x00\x00", parsing},
        {"negative size word", tableFile(table, -2), parsing},
        {"size word above the bound", tableFile(table, std::int64_t{1} << 40), parsing},
        {"size word of 257 MiB", tableFile(table, std::int64_t{257} << 20), parsing},
        {"truncated stream", tableFile(table).substr(0, 20), parsing},
        {"not UTF-8", tableFile("{\"a\":\"\xff\"}"), parsing},
    };
    // Each case gets a new folder and instance, so no table or error carries over from the one
    // before.
    for (const auto& c : cases) {
        TemporaryBundle tables;
        tables.writeFile("en", c.bytes);
        SmallStrings strings(nullptr, prefer({"en"}));
        const auto error = thrownError([&] { strings.configure(tables.bundle()); });
        // Stops the test if nothing was thrown, since the next line reads through the optional.
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->errorCode(), c.expectedCode) << c.name << ": " << error->errorDescription();
    }
}

// The size word is an upper limit for the decoded output, not its exact length: the en file
// declares 200 MiB for 19 bytes of JSON and still loads. The fr and de tables are outside the
// device chain and are loaded only when asked for by locale.
TEST(SmallStringsTests, RealStreamsAndGenerousSizeWordsDecode) {
    TemporaryBundle tables;
    tables.writeFile("fr", fixture("fr.json.lzfse"));                               // LZVN blocks
    tables.writeFile("de", fixture("medium.json.lzfse"));                           // LZFSE blocks
    tables.writeFile("en", tableFile(R"({"Cancel":"Cancel"})", std::int64_t{200} << 20));  // oversized but bounded
    SmallStrings strings(nullptr, prefer({"en"}));
    EXPECT_EQ(strings.configure(tables.bundle()).localeIdentifier, "en");
    EXPECT_EQ(strings.string("Cancel").value, "Cancel");
    EXPECT_EQ(strings.stringForLocale("Cancel", std::nullopt, Locale("fr_FR")).value, "Annuler");
    EXPECT_EQ(strings.stringForLocale("Cancel", std::nullopt, Locale("fr_FR")).localeIdentifier, "fr");
    // The key is missing but the de table did load, so the result carries that table's locale
    // along with the default.
    EXPECT_EQ(strings.stringForLocale("no such key", "x", Locale("de")).localeIdentifier, "de");
}

TEST(SmallStringsTests, BundleAndFileAccessErrors) {
    SmallStrings withoutBundle(nullptr, prefer({"en"}));
    EXPECT_TRUE(isCase<E::MissingBundleURL>(thrownError([&] { withoutBundle.configure(nullptr); })));

    TemporaryBundle tables;
    // A folder takes the place of the table file. The path exists but cannot be read as a file, so
    // this is a loading error and not a missing table to skip. Unlike a removed read permission,
    // it also fails for root.
    std::filesystem::create_directories(tables.path() / "CompressedStrings" / "en.json.lzfse");
    SmallStrings strings(nullptr, prefer({"en"}));
    const auto error = thrownError([&] { strings.configure(tables.bundle()); });
    ASSERT_TRUE(isCase<E::FailedLoadingFile>(error));
    const auto& failure = std::get<E::FailedLoadingFile>(error->value);
    EXPECT_EQ(failure.url.lastPathComponent(), "en.json.lzfse");
    ASSERT_TRUE(failure.error);
    EXPECT_EQ(failure.error->domain(), kPOSIXErrorDomain);
}

// The second configure throws, yet its bundle replaces the first. Device lookups keep "first" from
// memory, while the fr table, not loaded before, comes from the second folder.
TEST(SmallStringsTests, SecondConfigureKeepsTheTableButSwapsTheBundle) {
    TemporaryBundle first, second;
    first.writeTable("en", R"({"k":"first"})");
    second.writeTable("en", R"({"k":"second"})");
    second.writeTable("fr", R"({"k":"deuxième"})");
    SmallStrings strings(nullptr, prefer({"en"}));
    strings.configure(first.bundle());
    EXPECT_TRUE(isCase<E::CacheAlreadyLoaded>(thrownError([&] { strings.configure(second.bundle()); })));
    EXPECT_EQ(strings.string("k").value, "first");
    EXPECT_EQ(strings.stringForLocale("k", std::nullopt, Locale("fr")).value, "deuxième");
}

// The first lookup tries to load from the empty bundle and fixes the fallback. Later lookups do
// not try again, hence one report in all, and configure is refused although its bundle has a good
// en table.
TEST(SmallStringsTests, LookupBeforeConfigureFixesTheEmptyFallback) {
    ReportCollector reports;
    TemporaryBundle empty, tables;
    tables.writeTable("en", R"({"k":"v"})");
    SmallStrings strings(empty.bundle(), prefer({"en"}));
    EXPECT_EQ(strings.string("k", "default").value, "default");
    EXPECT_EQ(strings.string("k").localeIdentifier, Locale::current().identifier());
    ASSERT_EQ(reports.messages().size(), 1u);
    EXPECT_EQ(reports.messages()[0].rfind("Error loading localization: noLocalizationsFound([en])", 0), 0u);
    EXPECT_TRUE(isCase<E::CacheAlreadyLoaded>(thrownError([&] { strings.configure(tables.bundle()); })));
    EXPECT_EQ(strings.string("k", "default").value, "default");
}

TEST(SmallStringsTests, ExplicitLocaleOfTheDeviceTableNeverLoadsAnotherTable) {
    TemporaryBundle tables;
    tables.writeTable("pt", R"({"k":"device"})");
    SmallStrings strings(nullptr, prefer({"pt-BR"}));
    strings.configure(tables.bundle());
    // With the files gone, only the table in memory can answer. An attempt to load pt_BR from disk
    // would end in a miss and a report.
    std::filesystem::remove_all(tables.path() / "CompressedStrings");
    ReportCollector reports;
    EXPECT_EQ(strings.stringForLocale("k", std::nullopt, Locale("pt_BR")).value, "device");
    EXPECT_TRUE(reports.messages().empty());
}

// The first result is "default" and not "english", although an en table exists and en is the
// device locale: the device table is filled through the chain of the requested locale, it, and
// that has no file.
TEST(SmallStringsTests, ExplicitLocaleMissFallsBackToTheDeviceTableAndIsCached) {
    ReportCollector reports;
    TemporaryBundle tables;
    tables.writeTable("en", R"({"k":"english"})");
    tables.writeFile("fr", fixture("empty-object.json.lzfse"));
    SmallStrings strings(tables.bundle(), prefer({"en"}));

    // The device table is not loaded yet: it comes from the missing locale's
    // own chain, which finds nothing, so the empty fallback is fixed.
    const auto missing = strings.stringForLocale("k", "default", Locale("it"));
    EXPECT_EQ(missing.value, "default");
    const auto messages = reports.messages();
    // One report is for the it table, the other for the device table load that follows along the
    // same chain.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "Error loading localization: noLocalizationsFound([it])");
    EXPECT_EQ(messages[1], "Error loading localization: noLocalizationsFound([it])");

    // Cached under its file name: no second report.
    strings.stringForLocale("k", "default", Locale("it-IT"));
    EXPECT_EQ(reports.messages().size(), 2u);

    // An empty table counts as a miss too.
    EXPECT_EQ(strings.stringForLocale("k", "default", Locale("fr")).value, "default");
    ASSERT_EQ(reports.messages().size(), 3u);
    EXPECT_EQ(reports.messages()[2], "Error loading localization: noLocalizationsFound([fr])");
}

// An identifier that is not a plain language tag is refused before any path
// is made from it: a table planted beside or above the strings folder is
// never read, and the lookup is a miss served by the device table.
TEST(SmallStringsTests, IdentifiersThatAreNoLanguageTagReadNothingOutsideTheBundle) {
    TemporaryBundle outer;
    // The bundle sits one level down so that both climbing paths have a target: from
    // CompressedStrings, "../outside" leads to inner/outside and "../../outside" to outer/outside.
    const auto inner = outer.path() / "inner";
    std::filesystem::create_directories(inner / "CompressedStrings");
    // ASSERT_NE returns from this lambda only, not from the test, and needs it to return void. The
    // target folder must already exist, since fopen does not create it.
    const auto write = [](const std::filesystem::path& path, const char* json) {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        const std::string bytes = tableFile(json);
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    };
    write(inner / "CompressedStrings" / "en.json.lzfse", R"({"k":"english"})");
    write(inner / "outside.json.lzfse", R"({"k":"planted"})");
    write(outer.path() / "outside.json.lzfse", R"({"k":"planted"})");
    std::filesystem::create_directories(inner / "CompressedStrings" / "fr");
    write(inner / "CompressedStrings" / "fr" / "x.json.lzfse", R"({"k":"planted"})");

    SmallStrings strings(nullptr, prefer({"en"}));
    strings.configure(Bundle::at(inner));
    // The refused lookups may print reports; the collector keeps them out of the test output.
    ReportCollector reports;
    // The length of 17 keeps the bytes after the NUL: 3 for "en" and the NUL, 14 for the rest.
    // Without it the string would end at "en", a valid tag.
    const std::string identifiers[] = {"../outside", "../../outside", "fr/x", "fr\\x", std::string("en\0/../../outside", 17),
                                       "..", ".", "en US", "en.json", "en@calendar=x", ""};
    for (const auto& identifier : identifiers) {
        SCOPED_TRACE(identifier);
        // An empty file name is the sign of a refused identifier.
        EXPECT_EQ(SmallStrings::fileName(Locale(identifier)), "");
        const auto lookup = strings.stringForLocale("k", std::nullopt, Locale(identifier));
        EXPECT_EQ(lookup.value, "english");
        EXPECT_EQ(lookup.localeIdentifier, "en");
    }
    // A device list holding one is walked past as a missing table.
    SmallStrings device(nullptr, prefer({"../outside", "en"}));
    EXPECT_EQ(device.configure(Bundle::at(inner)).localeIdentifier, "en");
    EXPECT_EQ(device.string("k").value, "english");
}

// The counterpart to the it lookup above: configure ran first, so the miss is answered from the en
// table, and only the ja load is reported.
TEST(SmallStringsTests, ExplicitLocaleMissUsesALoadedDeviceTable) {
    ReportCollector reports;
    TemporaryBundle tables;
    tables.writeTable("en", R"({"k":"english"})");
    SmallStrings strings(nullptr, prefer({"en"}));
    strings.configure(tables.bundle());
    const auto lookup = strings.stringForLocale("k", std::nullopt, Locale("ja"));
    EXPECT_EQ(lookup.value, "english");
    EXPECT_EQ(lookup.localeIdentifier, "en");
    EXPECT_EQ(reports.messages().size(), 1u);
}

// Eight threads start with no table loaded, so the device load and the de load can be reached by
// several at once.
TEST(SmallStringsTests, ConcurrentFirstLookupsLoadOnceAndAgree) {
    ReportCollector reports;
    TemporaryBundle tables;
    tables.writeFile("de", fixture("medium.json.lzfse"));
    tables.writeTable("en", R"({"k":"english"})");
    SmallStrings strings(tables.bundle(), prefer({"en"}));
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes to its own element and nothing reallocates.
    std::vector<std::string> seen(8);
    for (int t = 0; t < 8; ++t) {
        // t is captured by value because the loop changes it while threads run. The key "zzz" is
        // in neither table, so the identifier alone tells which table answered: de for odd t, en
        // for even.
        threads.emplace_back([&, t] {
            seen[t] = strings.string("k").value + "/" +
                      strings.stringForLocale("zzz", "d", Locale(t % 2 ? "de" : "en")).localeIdentifier;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(seen[t], t % 2 ? "english/de" : "english/en");
    EXPECT_TRUE(reports.messages().empty());
}

}  // namespace
}  // namespace nvk
