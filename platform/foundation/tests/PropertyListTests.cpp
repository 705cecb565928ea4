/*
 * Exercises reading and writing of property lists in XML and binary form, mostly by round trip: a
 * value is written, parsed again and compared. Small builders assemble binary lists byte by byte,
 * so that tests can feed the parser object graphs and text that the writer would not produce.
 * Refusals are part of the contract: malformed input raises code 3840 when parsed, and a value
 * that cannot be represented raises 3851 when written. Input that could exhaust memory is parsed
 * in a forked child with limits on memory and time.
 */
#include "nvk/Error.h"
#include "nvk/PropertyList.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <thread>

namespace property_list_tests {

using nvk::PropertyList;

// Reads in binary mode so no byte is translated. A file that cannot be opened yields an empty
// string, which the parser refuses, so a missing fixture shows up as a thrown error in the test
// that wanted it.
std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(NVK_TEST_DATA_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::string> firstMountPoint(const PropertyList& root) {
    auto* entities = root.find("system-entities");
    if (!entities || !entities->array()) return std::nullopt;
    // Entities without a string under "mount-point" are passed over, so the result is the first
    // one that is mounted, not the first one listed. In the attach fixture that is the second
    // entity.
    for (const auto& entity : *entities->array()) {
        if (auto mount = entity.stringForKey("mount-point")) return mount;
    }
    return std::nullopt;
}

// A binary list of one dictionary with one entry, from the encoded key and
// value objects (marker byte and content), with one-byte offsets and refs.
std::string binaryDictionary(const std::string& keyObject, const std::string& valueObject) {
    std::string bytes = "bplist00";
    std::string offsets;
    const auto add = [&](const std::string& object) {
        // The offset is taken before the object is appended, so it points at the object's marker
        // byte. The root dictionary starts at 8, right after the header, and the key at 11.
        offsets += static_cast<char>(bytes.size());
        bytes += object;
    };
    // Object 0, the root: a dictionary marker with a count of one, then the key as object 1 and
    // the value as object 2. The order of the three add calls fixes these numbers.
    add(std::string("\xD1\x01\x02", 3));
    add(keyObject);
    add(valueObject);
    // Every offset must fit in one byte. With 11 bytes taken by header and root, key and value
    // objects may take 244 bytes together; beyond that the offset would wrap.
    const auto tableOffset = static_cast<char>(bytes.size());
    bytes += offsets;
    // The format ends with 32 fixed bytes. Counts and offsets in it are eight bytes wide, most
    // significant first, so small values go into the last byte of each field. The root index at 16
    // to 23 stays zero.
    std::string trailer(32, '\0');
    trailer[6] = 1;   // offset width
    trailer[7] = 1;   // reference width
    trailer[15] = 3;  // objects
    trailer[31] = tableOffset;
    return bytes + trailer;
}

// Writes the low width bytes of value, most significant first: 300 in two bytes becomes 01 2C.
// Higher bytes are dropped silently, so the caller picks a width that holds the value.
std::string bigEndian(std::uint64_t value, int width) {
    std::string out;
    for (int i = width - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

// A binary list of the encoded objects, the first one the root, with offsets
// and references of the given width.
std::string binaryList(const std::vector<std::string>& objects, int width) {
    std::string bytes = "bplist00";
    std::string offsets;
    for (const auto& object : objects) {
        // Only the start of each object has to fit in width bytes. A 102,400-byte string placed
        // last can therefore still be listed with two-byte offsets, as one test below does with a
        // string starting at 2018.
        offsets += bigEndian(bytes.size(), width);
        bytes += object;
    }
    const auto tableOffset = bytes.size();
    bytes += offsets;
    // Six unused bytes, the two widths and three eight-byte numbers (object count, root index 0,
    // table offset) make up the 32 bytes of the trailer.
    std::string trailer(6, '\0');
    trailer += static_cast<char>(width);
    trailer += static_cast<char>(width);
    trailer += bigEndian(objects.size(), 8) + bigEndian(0, 8) + bigEndian(tableOffset, 8);
    return bytes + trailer;
}

// An array object of the given references; counts over 14 follow the marker.
std::string arrayOf(const std::vector<std::uint64_t>& references, int width) {
    std::string object;
    // The marker's low four bits hold the count, but the value 15 there means that an integer
    // object with the real count follows. An array of exactly 15 therefore already needs the long
    // form, here always with an eight-byte integer.
    if (references.size() < 15) {
        object += static_cast<char>(0xA0 | references.size());
    } else {
        object += "\xAF\x13" + bigEndian(references.size(), 8);
    }
    for (auto reference : references) object += bigEndian(reference, width);
    return object;
}

// Every object an array holding the next one twice: 2^40 values in 202 bytes.
std::string doublingChain() {
    std::vector<std::string> objects;
    // Array i names object i + 1 twice, so each level doubles the values below it. The size adds
    // up as 8 for the header, 40 times 3 for the arrays, 1 for the leaf, 41 offsets and 32 for the
    // trailer: 202.
    for (std::uint64_t i = 0; i < 40; ++i) objects.push_back(arrayOf({i + 1, i + 1}, 1));
    objects.push_back("\x08");  // false
    return binaryList(objects, 1);
}

// Returns one column of the process's memory figures in bytes; the kernel reports them in pages.
// Column 0 is the total address space and column 1 the resident part. The loop overwrites value
// until the wanted column is reached, and an unreadable file gives 0.
std::uint64_t statmField(pid_t pid, int field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
    std::uint64_t value = 0;
    for (int i = 0; i <= field; ++i) in >> value;
    return value * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

// Parses bytes in a forked child whose address space may grow by 512 MiB at
// most; the parent also kills it once it holds 512 MiB more than the parent
// (a sanitizer's allocator maps its memory in advance, out of the limit's
// reach) or after 20 s. The child's exit status: 0 when refused as
// malformed, 1 when accepted, 2 on any other failure; -1 when killed.
int parseInLimitedChild(const std::string& bytes) {
    constexpr std::uint64_t kAllowance = 512u << 20;
    // Measured before the fork, since the child starts out with the parent's memory and only what
    // it adds on top should count against the allowance.
    const std::uint64_t parentResident = statmField(::getpid(), 1);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The limit is set relative to the address space already mapped, because a fixed one could
        // lie below what the test binary occupies. The child leaves through _exit on every path,
        // so it neither returns into the test runner nor flushes output buffers copied from the
        // parent.
        const rlimit limit{statmField(::getpid(), 0) + kAllowance, statmField(::getpid(), 0) + kAllowance};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(2);
        try {
            (void)PropertyList::parse(bytes);
            ::_exit(1);
        } catch (const nvk::Error& e) {
            ::_exit(e.code() == 3840 ? 0 : 2);
        } catch (...) {
            ::_exit(2);
        }
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        int status = 0;
        // WNOHANG makes the wait return at once while the child still runs, which leaves room for
        // the time and memory checks. A child ended by a signal counts as -1, just like one killed
        // below.
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (std::chrono::steady_clock::now() > until || statmField(pid, 1) > parentResident + kAllowance) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            // The killed child has been waited for by now, so no zombie stays behind for later
            // tests.
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(PropertyListTests, ReadsDiskAttachOutput) {
    auto root = PropertyList::parse(readFixture("attach.plist"));
    ASSERT_NE(root.dictionary(), nullptr);
    EXPECT_EQ(firstMountPoint(root), "/Volumes/Kavel & Friends");

    const auto& entities = *root.find("system-entities")->array();
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_EQ(entities[0].find("mount-point"), nullptr);
    EXPECT_EQ(entities[0].find("potentially-mountable")->boolean(), false);

    const auto& volume = entities[1];
    EXPECT_EQ(volume.find("block-count")->integer(), 409600);
    EXPECT_EQ(volume.find("offset")->integer(), -1);
    EXPECT_EQ(volume.find("ratio")->real(), 0.25);
    EXPECT_EQ(volume.find("created")->date()->time_since_epoch(), std::chrono::seconds(1709296245));
    // Data comes back decoded: the five bytes themselves, not their base64 text.
    EXPECT_EQ(*volume.find("magic")->data(), (PropertyList::Data{'H', 'e', 'l', 'l', 'o'}));

    // Keys keep their document order.
    std::vector<std::string> keys;
    for (const auto& [key, value] : *volume.dictionary()) keys.push_back(key);
    EXPECT_EQ(keys.front(), "content-hint");
    EXPECT_EQ(keys.back(), "magic");
}

// An accessor of another type gives an empty result, even where a conversion would be easy, such
// as an integer read as a real or a boolean read as an integer. Lookups on something that is no
// dictionary give null in the same way.
TEST(PropertyListTests, AccessorsNeverConvert) {
    auto root = PropertyList::parse(readFixture("attach.plist"));
    const auto& volume = (*root.find("system-entities")->array())[1];
    EXPECT_FALSE(volume.find("block-count")->real());
    EXPECT_FALSE(volume.find("block-count")->string());
    EXPECT_FALSE(volume.find("mount-point")->integer());
    EXPECT_FALSE(volume.find("potentially-mountable")->integer());
    EXPECT_EQ(root.find("system-entities")->find("mount-point"), nullptr);  // not a dictionary
    EXPECT_FALSE(root.stringForKey("system-entities"));
}

TEST(PropertyListTests, BinaryAndXMLRoundTrips) {
    PropertyList::Dictionary nested{{"name", "Kavel & <Co>"}, {"flag", true}};
    PropertyList value(PropertyList::Dictionary{
        {"zeta", PropertyList::Array{1, -42, std::int64_t{1} << 40, 2.5}},
        {"alpha", nested},
        {"when", PropertyList::Date(std::chrono::seconds(1700000000))},
        {"bytes", PropertyList::Data{0, 1, 2, 255}},
        {"empty", PropertyList::Dictionary{}},
        {"unicode", "Größe ✓"},
    });

    // Both writers start from the same value, which mixes nesting, an empty dictionary, non-ASCII
    // text and characters that XML must escape. The integer 2^40 does not fit in 32 bits.
    auto binary = value.binaryData();
    EXPECT_EQ(binary.substr(0, 8), "bplist00");
    EXPECT_EQ(PropertyList::detectFormat(binary), PropertyList::Format::binary);
    EXPECT_EQ(PropertyList::parse(binary), value);

    auto xml = value.xmlData();
    EXPECT_NE(xml.find("Kavel &amp; &lt;Co&gt;"), std::string::npos);
    EXPECT_EQ(PropertyList::parse(xml), value);

    // XML dates carry whole seconds; binary dates keep microseconds.
    PropertyList precise(PropertyList::Date(std::chrono::seconds(1700000000) + std::chrono::microseconds(250000)));
    EXPECT_EQ(PropertyList::parse(precise.binaryData()), precise);

    auto fixture = PropertyList::parse(readFixture("attach.plist"));
    EXPECT_EQ(PropertyList::parse(fixture.binaryData()), fixture);
}

TEST(PropertyListTests, RejectsMalformedInput) {
    // Grouped by what is wrong: input that is no list at all, broken dictionary structure, scalars
    // that do not parse in full (the long integer exceeds 64 bits), more than one root, unexpected
    // elements or text, and a binary header with nothing usable behind it.
    const char* cases[] = {
        "",
        "garbage",
        "{\"json\": true}",
        "<plist><dict><key>a</key></dict>",                              // unterminated
        "<plist><dict><key>a</key></dict></plist>",                      // key without value
        "<plist><dict><string>v</string></dict></plist>",                // value without key
        "<plist><dict><key>a</key><key>b</key></dict></plist>",          // key as value
        "<plist><integer>abc</integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><real>1.5x</real></plist>",
        "<plist><date>yesterday</date></plist>",
        "<plist><data>not base64!</data></plist>",
        "<plist><true>yes</true></plist>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><string>a</string></plist><plist><string>b</string></plist>",
        "<plist><array><foo/></array></plist>",
        "<plist><string>a<b/></string></plist>",
        "<plist><string>&unknown;</string></plist>",
        "<plist>loose text<string>a</string></plist>",
        "<notplist><string>a</string></notplist>",
        "bplist00\x01\x02\x03",
    };
    for (const char* text : cases) {
        try {
            (void)PropertyList::parse(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const nvk::Error& e) {
            EXPECT_EQ(e.domain(), "NSCocoaErrorDomain") << text;
            EXPECT_EQ(e.code(), 3840) << text;
        }
    }
    auto binary = PropertyList(PropertyList::Dictionary{{"a", "b"}}).binaryData();
    // The header survives the cut, so the input is still taken for binary, but the last 32 bytes
    // no longer line up with the trailer.
    EXPECT_THROW((void)PropertyList::parse(binary.substr(0, binary.size() - 5)), nvk::Error);
}

TEST(PropertyListTests, RejectsBinaryTextThatIsNotValidText) {
    const std::string value("\x51v", 2);
    // A control: the same frame with ordinary text must parse. Otherwise the refusals below could
    // come from the hand-built structure instead of the text.
    ASSERT_EQ(PropertyList::parse(binaryDictionary(std::string("\x51k", 2), value)),
              PropertyList(PropertyList::Dictionary{{"k", "v"}}));
    // Lengths are passed explicitly because the strings contain NUL. The marker "\x53" stands in a
    // literal of its own, as the following "a" would otherwise be read as another hex digit. The
    // byte 85 cannot start a UTF-8 character, and C3 needs a continuation byte where "(" stands.
    const std::pair<const char*, std::string> cases[] = {
        {"ASCII key holding NUL", binaryDictionary(std::string("\x53" "a\0b", 4), value)},
        {"UTF-16 key holding NUL", binaryDictionary(std::string("\x62\0a\0\0", 5), value)},
        {"ASCII value holding NUL", binaryDictionary(std::string("\x51k", 2), std::string("\x52v\0", 3))},
        {"key that is not UTF-8", binaryDictionary(std::string("\x52\x85J", 3), value)},
        {"value that is not UTF-8", binaryDictionary(std::string("\x51k", 2), std::string("\x52\xC3(", 3))},
    };
    for (const auto& [name, bytes] : cases) {
        try {
            (void)PropertyList::parse(bytes);
            ADD_FAILURE() << "accepted: " << name;
        } catch (const nvk::Error& e) {
            EXPECT_EQ(e.code(), 3840) << name;
        }
    }
}

TEST(PropertyListTests, RefusesBinaryListsThatExpandSharedReferencesWithoutBound) {
    const auto chain = doublingChain();
    ASSERT_EQ(chain.size(), 202u);
    // A result of 0 asks for a proper refusal. Running into the memory limit gives 2, and being
    // killed gives -1, so neither passes for one.
    EXPECT_EQ(parseInLimitedChild(chain), 0);

    // 100 KiB of text shared 1,000 times expands to 100 MB.
    std::vector<std::string> objects{arrayOf(std::vector<std::uint64_t>(1000, 1), 2)};
    // A text object whose length follows as an eight-byte integer, since 102,400 does not fit in
    // the marker. Few objects but many bytes: counting values alone would miss this expansion.
    objects.push_back("\x5F\x13" + bigEndian(100 << 10, 8) + std::string(100 << 10, 'x'));
    EXPECT_EQ(parseInLimitedChild(binaryList(objects, 2)), 0);
}

TEST(PropertyListTests, BinaryObjectGraphsAreMeasuredBeforeConversion) {
    const std::string leaf = "\x51v";
    std::vector<std::string> deep;
    // Two-byte references, because the indices run up to 600 and one byte ends at 255.
    for (std::uint64_t i = 0; i < 600; ++i) deep.push_back(arrayOf({i + 1}, 2));
    deep.push_back(leaf);
    // Takes 512 arrays and the leaf from the end of the chain. Their references still carry the
    // old indices, starting at 89, so the loop numbers them afresh to make array 0 name object 1
    // and array 511 the leaf at 512.
    std::vector<std::string> limitDeep(deep.end() - 513, deep.end());
    for (std::uint64_t i = 0; i < 512; ++i) limitDeep[i] = arrayOf({i + 1}, 2);

    // The accepted cases matter as much as the others: sharing, depth and wide references are
    // legal by themselves, and only too much of them, or a cycle, is refused.
    struct Case {
        const char* name;
        std::string bytes;
        bool accepted;
    };
    const Case cases[] = {
        {"a shared string, twice", binaryList({arrayOf({1, 1}, 1), leaf}, 1), true},
        {"ten doublings", [] {
             // Ten levels end in 2^10 = 1024 leaves, 2047 values in all, which is sharing the
             // parser must still accept.
             std::vector<std::string> objects;
             for (std::uint64_t i = 0; i < 10; ++i) objects.push_back(arrayOf({i + 1, i + 1}, 1));
             objects.push_back("\x08");
             return binaryList(objects, 1);
         }(), true},
        {"512 nested arrays", binaryList(limitDeep, 2), true},
        {"600 nested arrays", binaryList(deep, 2), false},
        {"an array holding itself", binaryList({arrayOf({0}, 1)}, 1), false},
        {"a cycle of two", binaryList({arrayOf({1}, 1), arrayOf({0}, 1)}, 1), false},
        {"a reference past the table", binaryList({arrayOf({5}, 1), leaf}, 1), false},
        {"three-byte references", binaryList({arrayOf({1}, 3), leaf}, 3), true},
        {"five-byte references", binaryList({arrayOf({1}, 5), leaf}, 5), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)PropertyList::parse(c.bytes);
            EXPECT_TRUE(c.accepted);
        } catch (const nvk::Error& e) {
            EXPECT_FALSE(c.accepted) << e.what();
            EXPECT_EQ(e.code(), 3840);
        }
    }
    // The shared string has to come out as two separate, equal elements.
    const auto twice = PropertyList::parse(binaryList({arrayOf({1, 1}, 1), leaf}, 1));
    EXPECT_EQ(twice, PropertyList(PropertyList::Array{"v", "v"}));
}

// Arrays nested depth deep around one string.
PropertyList nestedArrays(int depth) {
    // Builds from the inside out, each pass wrapping the value so far: depth 2 gives an array in
    // an array around "leaf", and depth 0 gives the bare string.
    PropertyList value("leaf");
    for (int i = 0; i < depth; ++i) {
        PropertyList::Array array;  // an initializer list would copy the whole depth
        array.push_back(std::move(value));
        value = PropertyList(std::move(array));
    }
    return value;
}

std::string nestedXML(int depth) {
    std::string xml = "<?xml version=\"1.0\"?><plist>";
    for (int i = 0; i < depth; ++i) xml += "<array>";
    xml += "<string>leaf</string>";
    for (int i = 0; i < depth; ++i) xml += "</array>";
    return xml + "</plist>";
}

TEST(PropertyListTests, NestingIsLimitedAlikeInBothFormatsAndWhenWriting) {
    // The deepest value allowed has to pass in both directions; one level more is refused below
    // when reading and when writing.
    const auto atLimit = nestedArrays(512);
    EXPECT_EQ(PropertyList::parse(atLimit.binaryData()), atLimit);
    EXPECT_EQ(PropertyList::parse(atLimit.xmlData()), atLimit);
    EXPECT_EQ(PropertyList::parse(nestedXML(512)), atLimit);

    std::vector<std::string> deepBinary;
    // Here 513 arrays surround the string, built by hand because the writer refuses to produce
    // such a list.
    for (std::uint64_t i = 0; i < 513; ++i) deepBinary.push_back(arrayOf({i + 1}, 2));
    deepBinary.push_back("\x54leaf");
    // The XML reader refuses with the binary reader's error, however deep.
    const std::pair<const char*, std::string> refused[] = {
        {"binary, 513 deep", binaryList(deepBinary, 2)},
        {"XML, 513 deep", nestedXML(513)},
        {"XML, 10,000 deep", nestedXML(10'000)},
        {"XML dictionaries, 513 deep", [] {
             std::string xml = "<plist>";
             for (int i = 0; i < 513; ++i) xml += "<dict><key>k</key>";
             xml += "<true/>";
             for (int i = 0; i < 513; ++i) xml += "</dict>";
             return xml + "</plist>";
         }()},
    };
    for (const auto& [name, bytes] : refused) {
        try {
            (void)PropertyList::parse(bytes);
            ADD_FAILURE() << "accepted: " << name;
        } catch (const nvk::Error& e) {
            EXPECT_EQ(e.code(), 3840) << name;
            // Code 3840 covers every kind of malformed input, so the message has to show that
            // depth was the reason and not a slip in the generated text.
            EXPECT_NE(std::string(e.what()).find("nested too deeply"), std::string::npos) << name << ": " << e.what();
        }
    }

    // What would not read back is not written; a value nested far deeper
    // than the limit is refused without recursing through it.
    for (const int depth : {513, 5'000}) {
        auto deep = nestedArrays(depth);
        for (const auto format : {PropertyList::Format::binary, PropertyList::Format::xml}) {
            try {
                (void)deep.data(format);
                ADD_FAILURE() << "written " << depth << " deep";
            } catch (const nvk::Error& e) {
                EXPECT_EQ(e.code(), 3851) << depth;
            }
        }
    }
}

TEST(PropertyListTests, BinaryDatesKeepTheirMicrosecondsAcrossSaves) {
    using std::chrono::microseconds;
    using std::chrono::seconds;
    constexpr std::int64_t reference = 978307200;  // 2001-01-01
    // Binary dates are seconds from 2001 in floating point, so earlier dates are negative with a
    // negative fraction, down to -0.000001. Around 1900 and 2100 the offset exceeds 2^31 seconds,
    // where neighbouring doubles lie about 0.48 microseconds apart: rounding to the nearest
    // microsecond recovers the date, while truncating could lose one.
    const PropertyList::Date dates[] = {
        PropertyList::Date(seconds(reference) - microseconds(9'750'000)),
        PropertyList::Date(seconds(reference) - microseconds(250'000)),
        PropertyList::Date(seconds(reference) - microseconds(1)),
        PropertyList::Date(seconds(reference) + microseconds(1)),
        PropertyList::Date(seconds(reference) + microseconds(750'000)),
        PropertyList::Date(seconds(-14182940) + microseconds(500'000)),          // 1969-07-20
        PropertyList::Date(seconds(-2208988800) + microseconds(123'456)),        // 1900-01-01
        PropertyList::Date(seconds(1700000000) + microseconds(999'999)),
        PropertyList::Date(seconds(4102444800) + microseconds(1)),               // 2100-01-01
    };
    for (const auto& date : dates) {
        SCOPED_TRACE(date.time_since_epoch().count());
        const PropertyList value(PropertyList::Dictionary{{"when", date}});
        const auto once = PropertyList::parse(value.binaryData());
        EXPECT_EQ(once, value);
        // The second save starts from the value read back, which would expose a drift that grows
        // with each save.
        EXPECT_EQ(PropertyList::parse(once.binaryData()), value);
    }
}

TEST(PropertyListTests, BinaryWriterCountsAndWidths) {
    PropertyList::Array many;
    // All 70,000 elements differ, so the list holds more than 65,535 objects even if equal values
    // are stored once, and two-byte references no longer suffice. Every third element is non-ASCII
    // text, which takes the UTF-16 form.
    for (int i = 0; i < 70'000; ++i) many.push_back(i % 3 == 0 ? PropertyList("é" + std::to_string(i)) : PropertyList(i));
    PropertyList::Data bytes(300, 7);
    // Values sit on the edges of the encoding: 15 elements is the first count that does not fit in
    // a marker, 300 bytes needs a length wider than one byte, the integers straddle the one-, two-
    // and four-byte widths, and the emoji takes two UTF-16 units.
    const PropertyList value(PropertyList::Dictionary{
        {"many", many},
        {"fifteen", PropertyList::Array(15, PropertyList(true))},
        {"integers", PropertyList::Array{0, 255, 256, 65535, 65536, std::int64_t{1} << 32, -1,
                                         std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max()}},
        {"reals", PropertyList::Array{0.0, -0.0, 1e300, -2.5}},
        {"text", PropertyList::Array{"", std::string(20, 'a'), "日本語", "emoji 😀"}},
        {"data", bytes},
        {"nothing", PropertyList::Data{}},
    });
    EXPECT_EQ(PropertyList::parse(value.binaryData()), value);

    const std::pair<const char*, PropertyList> refused[] = {
        {"NUL", PropertyList(PropertyList::Array{std::string("a\0b", 3)})},
        {"invalid UTF-8", PropertyList(PropertyList::Dictionary{{"\xC3(", 1}})},
    };
    for (const auto& [name, bad] : refused) {
        try {
            (void)bad.binaryData();
            ADD_FAILURE() << "written: " << name;
        } catch (const nvk::Error& e) {
            EXPECT_EQ(e.code(), 3851) << name;
        }
    }
}

TEST(PropertyListTests, DictionarySetKeepsPositionAndErases) {
    PropertyList::Dictionary d{{"a", 1}, {"b", 2}};
    // Replacing a value, even by one of another type, leaves the key in its place; a new key goes
    // in as a further entry.
    d.set("a", "one");
    d.set("c", 3);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d.begin()->first, "a");
    EXPECT_EQ(*d.find("a")->string(), "one");
    EXPECT_TRUE(d.erase("b"));
    EXPECT_FALSE(d.erase("b"));
    EXPECT_FALSE(d.contains("b"));
}

// XML is written by our own writer (the converter's grows its buffer a page
// at a time): the converter's layout, and every value it can hold reads
// back as written.
TEST(PropertyListTests, XMLIsWrittenInTheConvertersLayoutAndReadsBack) {
    using namespace std::chrono;
    // 99.5 seconds before 2001. Dropping the fraction toward 2001 gives 99 seconds before, which
    // the rounding table below expects.
    const PropertyList::Date before2001(seconds(978307200 - 100) + microseconds(500000));
    PropertyList::Data bytes;
    // The cast wraps at 256, so the bytes spread over the whole range and the base64 text includes
    // "+" and "/".
    for (int i = 0; i < 100; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7));
    // The carriage return is written as it is and must read back, so the reader may not fold
    // "\r\n" into "\n" as XML parsers commonly do. The reals include the smallest positive double,
    // which survives only if enough digits are written.
    const PropertyList value(PropertyList::Dictionary{
        {"a&<b>", "x & <y> \"q\" 'r' \t\r\n end"},
        {"reals", PropertyList::Array{0.1, 1e300, 2.5, 100.0, 4.9406564584124654e-324, -0.0}},
        {"integers", PropertyList::Array{std::numeric_limits<std::int64_t>::min(), -1, 0,
                                         std::numeric_limits<std::int64_t>::max()}},
        {"flags", PropertyList::Array{true, false}},
        {"data", bytes},
        {"empty", PropertyList::Array{PropertyList::Array{}, PropertyList::Dictionary{}, PropertyList::Data{}, ""}},
    });
    const auto xml = value.xmlData();
    EXPECT_EQ(PropertyList::parse(xml), value);
    // Fragments instead of the whole text: the header, escaping, tabs by depth, short tags for
    // empty containers, and data in lines of 68 characters, which is 51 bytes, indented like their
    // own tag.
    for (const auto* expected : {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n",
                                 "\t<key>a&amp;&lt;b&gt;</key>\n\t<string>x &amp; &lt;y&gt; \"q\" 'r' \t\r\n end</string>\n",
                                 "\t\t<real>0.1</real>\n", "\t\t<true/>\n", "\t\t<array/>\n\t\t<dict/>\n",
                                 "\t<data>\n\tAAcOFRwjKjE4P0ZNVFtiaXB3foWMk5qhqK+2vcTL0tng5+71/AMKERgfJi00O0JJUFde\n",
                                 "</dict>\n</plist>\n"}) {
        EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\n" << xml;
    }

    // Reals the text form spells out, and dates in whole seconds: the
    // fraction goes toward 2001 on either side of it.
    const std::pair<PropertyList, PropertyList> rounded[] = {
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()},
        {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()},
        {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()},
        {before2001, PropertyList::Date(seconds(978307200 - 99))},
        {PropertyList::Date(seconds(1700000000) + microseconds(999999)), PropertyList::Date(seconds(1700000000))},
    };
    for (const auto& [written, read] : rounded) {
        const auto back = PropertyList::parse(PropertyList(PropertyList::Array{written}).xmlData());
        const auto& element = back.array()->at(0);
        // NaN is unequal to itself, so it needs its own check. The fallback of 0 makes the check
        // fail when no real was read at all.
        if (const auto real = read.real(); real && std::isnan(*real)) {
            EXPECT_TRUE(std::isnan(element.real().value_or(0)));
        } else {
            EXPECT_EQ(element, read);
        }
    }

    // What the text cannot hold is refused, as in binary.
    const PropertyList refused[] = {
        PropertyList(std::string("a\0b", 3)),
        PropertyList(PropertyList::Dictionary{{std::string("k\0", 2), 1}}),
        PropertyList(std::string("\xC3\x28")),
        PropertyList(PropertyList::Date(seconds(978307200) + hours(24 * 366 * 100))),
    };
    for (const auto& unwritable : refused) {
        try {
            (void)unwritable.xmlData();
            ADD_FAILURE() << "written";
        } catch (const nvk::Error& e) {
            EXPECT_EQ(e.code(), 3851);
        }
    }
}

}  // namespace property_list_tests
