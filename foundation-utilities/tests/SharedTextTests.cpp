#include "nvk/SharedText.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace nvk {
namespace shared_text_tests {

TEST(SharedTextTest, EveryHolderReadsItsOwnTextWhateverTheOthersDo) {
    struct Case {
        const char* name;
        // Changes the holders (holders[0] starts as "hello world", the
        // others as copies of it), then what each must read.
        std::function<void(std::vector<SharedText>&)> change;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"the original appends",
         [](auto& h) { h[0].append("!"); },
         {"hello world!", "hello world"}},
        {"the copy appends",
         [](auto& h) { h[1].append("?"); },
         {"hello world", "hello world?"}},
        {"both append at the same end",
         [](auto& h) {
             h[0].append("!");
             h[1].append("??");
         },
         {"hello world!", "hello world??"}},
        {"a truncated copy appends over bytes the original reads",
         [](auto& h) {
             h[1].truncate(5);
             h[1].append(", there");
         },
         {"hello world", "hello, there"}},
        {"the original appends after a copy truncated",
         [](auto& h) {
             h[1].truncate(5);
             h[0].append("!");
             h[1].append("?");
         },
         {"hello world!", "hello?"}},
        {"truncating past the end and appending its own text",
         [](auto& h) {
             h[1].truncate(100);
             h[1].append(h[1].view());
         },
         {"hello world", "hello worldhello world"}},
        {"appending nothing, then emptied and appended",
         [](auto& h) {
             h[0].append("");
             h[1].truncate(0);
             h[1].append("x");
         },
         {"hello world", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<SharedText> holders;
        holders.emplace_back("hello world");
        for (std::size_t i = 1; i < c.expected.size(); ++i) holders.push_back(holders.front());
        c.change(holders);
        for (std::size_t i = 0; i < holders.size(); ++i) EXPECT_EQ(holders[i], c.expected[i]) << "holder " << i;
    }
}

TEST(SharedTextTest, ConvertsComparesAndPrintsAsText) {
    const SharedText empty;
    EXPECT_TRUE(empty.empty());
    EXPECT_EQ(empty, "");
    EXPECT_EQ(std::string_view(empty).size(), 0u);
    SharedText text("abc");
    const std::string copied = text;
    const std::string_view viewed = text;
    EXPECT_EQ(copied, "abc");
    EXPECT_EQ(viewed, "abc");
    EXPECT_EQ(text, SharedText("abc"));
    EXPECT_NE(text, "abd");
    EXPECT_EQ(text[1], 'b');
    EXPECT_EQ(std::string(text.begin(), text.end()), "abc");
    std::ostringstream out;
    out << text;
    EXPECT_EQ(out.str(), "abc");
    SharedText moved = std::move(text);
    EXPECT_EQ(moved, "abc");
    text = moved;
    text.append("d");
    EXPECT_EQ(text, "abcd");
    EXPECT_EQ(moved, "abc");
}

TEST(SharedTextTest, AppendsCopyTheTextOnlyAsItsStorageGrows) {
    // 20,000 appends of 64 bytes, every state kept or only the latest: the
    // bytes copied (counted where a text's bytes moved since the state
    // before it, which is alive then, so the new storage is never the old
    // one reused) stay within a few times the final size.
    constexpr std::size_t kAppends = 20'000;
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "keeping every state" : "keeping the latest state");
        std::vector<SharedText> states;
        SharedText text;
        std::string expected;
        std::size_t copied = 0;
        for (std::size_t i = 0; i < kAppends; ++i) {
            std::string piece = std::to_string(i);
            piece.resize(64, static_cast<char>('a' + i % 26));
            const char* before = text.data();
            text.append(piece);
            expected += piece;
            if (text.data() != before) copied += text.size();
            if (keeps) states.push_back(text);
        }
        EXPECT_EQ(text, expected);
        EXPECT_LE(copied, 4 * expected.size());
        if (!keeps) continue;
        for (const std::size_t i : {std::size_t{0}, kAppends / 2, kAppends - 1}) {
            EXPECT_EQ(states[i], std::string_view(expected).substr(0, (i + 1) * 64));
        }
    }
}

TEST(SharedTextTest, CopiesOnOtherThreadsAppendAndReadWithoutDisturbingEachOther) {
    // Threads each append to their own copy of one text, from the same end,
    // while another reads the original: each ends with its own text.
    SharedText original("start");
    original.append(":");  // now with room at its end for the copies to claim
    constexpr int kWriters = 3;
    constexpr int kAppends = 2'000;
    std::vector<std::string> results(kWriters);
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w) {
        threads.emplace_back([&results, w, copy = original]() mutable {
            const std::string piece(5, static_cast<char>('a' + w));
            for (int i = 0; i < kAppends; ++i) copy.append(piece);
            results[static_cast<std::size_t>(w)] = copy;
        });
    }
    std::size_t mismatches = 0;
    for (int i = 0; i < kAppends; ++i) mismatches += original != "start:";
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(mismatches, 0u);
    for (int w = 0; w < kWriters; ++w) {
        std::string expected = "start:";
        for (int i = 0; i < kAppends; ++i) expected += std::string(5, static_cast<char>('a' + w));
        EXPECT_EQ(results[static_cast<std::size_t>(w)], expected);
    }
}

}  // namespace shared_text_tests
}  // namespace nvk
