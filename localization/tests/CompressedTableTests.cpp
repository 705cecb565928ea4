// The table parser on its own: the outcome a JSON document check would
// give, without building the document.

#include "CompressedTable.h"

#include "TableFixtures.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace compressed_table_tests_allocation {

// Peak heap bytes while counting is on (all threads; the tests are
// single-threaded).
std::atomic<bool> counting{false};
// Running total of usable bytes for blocks handed out while counting is on. It is unsigned, so a
// block freed while counting must also have been allocated while counting, or the total wraps.
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> peakBytes{0};

// A zero-size request asks malloc for one byte, so a null result can only mean failure. It reports
// failure by returning null and leaves it to the calling operator to throw or pass the null on.
// Sizes come from malloc_usable_size, so the totals include the allocator's rounding.
void* countedAllocation(std::size_t size) noexcept {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p && counting.load(std::memory_order_relaxed)) {
        // fetch_add returns the total before the addition, so the block size is added once more to
        // get the new total.
        const std::size_t live = liveBytes.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
        std::size_t peak = peakBytes.load();
        // A failed exchange reloads peak, so the loop ends once the recorded peak is at least
        // live. With a peak of 100 and a live total of 150 it stores 150; with a live total of 80
        // it does nothing.
        while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
        }
    }
    return p;
}

void countedFree(void* p) noexcept {
    // The size must be read before the block is released, since it cannot be queried afterwards.
    if (p && counting.load(std::memory_order_relaxed)) liveBytes.fetch_sub(malloc_usable_size(p));
    std::free(p);
}

}  // namespace compressed_table_tests_allocation

using compressed_table_tests_allocation::countedAllocation;
using compressed_table_tests_allocation::countedFree;

// These replacements apply to the whole test binary. Each form allocates through
// countedAllocation, so memory from any of them comes from malloc and can be released by any
// matching delete below.
void* operator new(std::size_t size) {
    if (void* p = countedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return countedAllocation(size); }
// Each delete form ends in std::free, which pairs with the malloc above. The size passed to the
// sized forms is ignored, because the count uses the block's usable size.
void operator delete(void* p) noexcept { countedFree(p); }
void operator delete[](void* p) noexcept { countedFree(p); }
void operator delete(void* p, std::size_t) noexcept { countedFree(p); }
void operator delete[](void* p, std::size_t) noexcept { countedFree(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { countedFree(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { countedFree(p); }

namespace nvk {
namespace compressed_table_tests {

using compressed_table_tests_allocation::counting;
using compressed_table_tests_allocation::liveBytes;
using compressed_table_tests_allocation::peakBytes;

using Kind = StringTableFailure::Kind;
using Outcome = std::variant<StringTable, StringTableFailure>;

// Wraps the JSON text as a table file and parses that. The parser receives only a pointer and a
// length, so the file string has to stay alive for the whole call.
Outcome parse(std::string_view json) {
    const std::string file = test_support::tableFile(json);
    return parseCompressedTable({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
}

// An empty result means the parse succeeded, so a single comparison with an expected optional kind
// covers both success and failure.
std::optional<Kind> failureKind(const Outcome& outcome) {
    if (const auto* failure = std::get_if<StringTableFailure>(&outcome)) return failure->kind;
    return std::nullopt;
}

TEST(CompressedTableTests, OutcomeOfTheWholeDocument) {
    struct Case {
        const char* json;
        std::optional<Kind> failure;
        StringTable table;
    };
    // The last value of a repeated key decides: a number replaced by a string passes, a string
    // replaced by an object fails. A syntax error outranks bad content, so {"a":1, is a parse
    // failure although the number alone would be tolerated. A top-level array is valid JSON with
    // the wrong content, while a top-level string or null counts as a parse failure. A leading
    // byte order mark is skipped.
    const Case cases[] = {
        {R"({"a":"b","a":"c"})", std::nullopt, {{"a", "c"}}},
        {R"({"a":1,"a":"x","b":"y"})", std::nullopt, {{"a", "x"}, {"b", "y"}}},
        {R"({"a":"x","a":{"b":"c"}})", Kind::invalidJSONContent, {}},
        {R"({"a":{"b":"c"},"d":"e"})", Kind::invalidJSONContent, {}},
        {R"({"a":["b"]})", Kind::invalidJSONContent, {}},
        {R"([{"a":"b"}])", Kind::invalidJSONContent, {}},
        {R"({"a":1,)", Kind::failedParsingJSON, {}},
        {R"({"a":"b"} {})", Kind::failedParsingJSON, {}},
        {R"("a")", Kind::failedParsingJSON, {}},
        {"null", Kind::failedParsingJSON, {}},
        {R"({"a":1e400})", Kind::failedParsingJSON, {}},
        {R"({"k":"\ud800"})", Kind::failedParsingJSON, {}},
        {"\xEF\xBB\xBF{\"a\":\"b\"}", std::nullopt, {{"a", "b"}}},
        {R"({"k\u0000":"\u00e9\ud83d\ude00"})", std::nullopt, {{std::string("k\0", 2), "\xC3\xA9\xF0\x9F\x98\x80"}}},
        {R"({"outer":"x","nested":null})", Kind::invalidJSONContent, {}},
        {"{}", std::nullopt, {}},
    };
    for (const auto& c : cases) {
        const Outcome outcome = parse(c.json);
        EXPECT_EQ(failureKind(outcome), c.failure) << c.json;
        if (const auto* table = std::get_if<StringTable>(&outcome)) {
            EXPECT_EQ(*table, c.table) << c.json;
        } else {
            // Only parse failures must carry a message; a content failure may leave it empty. The
            // outcome is known to hold a failure in this branch, so std::get cannot throw.
            EXPECT_FALSE(c.failure == Kind::failedParsingJSON && std::get<StringTableFailure>(outcome).message.empty())
                << c.json;
        }
    }
}

TEST(CompressedTableTests, ReaderMessagesAreBounded) {
    // The unclosed string is 100,000 characters long, so a message that quoted the whole input
    // would break the 512 limit. The reason must still be readable in the shortened message.
    const Outcome outcome = parse("{\"a\":\"" + std::string(100000, 'x'));
    ASSERT_EQ(failureKind(outcome), Kind::failedParsingJSON);
    const std::string& message = std::get<StringTableFailure>(outcome).message;
    EXPECT_LE(message.size(), 512u);
    EXPECT_NE(message.find("missing closing quote"), std::string::npos) << message;
}

// A short stream can expand to hundreds of megabytes of nested brackets; the
// parser must not hold a value per nesting level, and stops at the nesting
// depth the platform's JSON reader allows.
TEST(CompressedTableTests, DeepNestingCostsMemoryLinearInTheText) {
    // The depth is 1,048,576. The closed text is 2,097,152 bytes and the unclosed one half that,
    // so the limits on the peak are about 21 and 10.5 million bytes.
    constexpr std::size_t depth = std::size_t{1} << 20;
    for (const auto& json : {std::string(depth, '[') + std::string(depth, ']'), std::string(depth, '[')}) {
        const std::string file = test_support::tableFile(json);
        // The counters are reset after the input is built, so only the parser's own allocations
        // are measured. Counting stops before the assertions, which may allocate too.
        peakBytes = 0;
        liveBytes = 0;
        counting = true;
        const Outcome outcome = parseCompressedTable({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()});
        counting = false;
        ASSERT_EQ(failureKind(outcome), Kind::failedParsingJSON);
        EXPECT_EQ(std::get<StringTableFailure>(outcome).message, "Too many nested arrays or dictionaries");
        EXPECT_LT(peakBytes.load(), 10 * json.size());  // a document tree takes 30 to 60 times
    }
}

TEST(CompressedTableTests, NestingStopsBeyond512Levels) {
    // Two levels around x give [[x]].
    const auto nested = [](std::size_t levels, const std::string& inner) {
        return std::string(levels, '[') + inner + std::string(levels, ']');
    };
    struct Case {
        std::string json;
        Kind failure;
    };
    // An object counts as a level like an array does: {"a": around 511 arrays is 512 levels and
    // fails only for its content, while 512 arrays inside it make 513 and stop the parse.
    const std::vector<Case> cases{
        {nested(512, ""), Kind::invalidJSONContent},
        {nested(513, ""), Kind::failedParsingJSON},
        {R"({"a":)" + nested(511, "") + "}", Kind::invalidJSONContent},
        {R"({"a":)" + nested(512, "") + "}", Kind::failedParsingJSON},
        // A syntax error before the limit is reported as such.
        {"[x" + nested(600, ""), Kind::failedParsingJSON},
    };
    for (const auto& c : cases) EXPECT_EQ(failureKind(parse(c.json)), c.failure) << c.json.substr(0, 8);
    // Both errors have the same kind, so only the message shows that the syntax error at level one
    // was reported and not the nesting limit.
    EXPECT_NE(std::get<StringTableFailure>(parse("[x" + nested(600, ""))).message.find("syntax error"), std::string::npos);
}

}  // namespace compressed_table_tests
}  // namespace nvk
