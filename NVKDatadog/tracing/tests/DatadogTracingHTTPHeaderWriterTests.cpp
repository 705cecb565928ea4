/*
 * Checks the names and formats of the generated trace headers, and that two calls share neither
 * trace nor parent identifier.
 */
#include "nvk/DatadogTracingHTTPHeaderWriter.h"

#include <gtest/gtest.h>

#include <charconv>

namespace nvk {
namespace datadog_tracing_http_header_writer_tests {

// The whole text must be digits: "12a" stops at the "a", so end falls short and the check fails.
std::uint64_t decimal(const std::string& text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    EXPECT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
    return value;
}

TEST(DatadogTracingHTTPHeaderWriterTests, EachCallStartsANewSampledTrace) {
    const auto first = DatadogTracingHTTPHeaderWriter::traceHeaderFields();
    const auto second = DatadogTracingHTTPHeaderWriter::traceHeaderFields();
    for (const auto* fields : {&first, &second}) {
        std::vector<std::string> names;
        for (const auto& [name, value] : *fields) names.push_back(name);
        // The map iterates in key order, so the list is alphabetical; comparing it whole also
        // catches an extra header.
        EXPECT_EQ(names, (std::vector<std::string>{"x-datadog-origin", "x-datadog-parent-id",
                                                   "x-datadog-sampling-priority", "x-datadog-tags",
                                                   "x-datadog-trace-id"}));
        EXPECT_EQ(fields->at("x-datadog-sampling-priority"), "1");
        // The origin is sent although the context has no view identifier.
        EXPECT_EQ(fields->at("x-datadog-origin"), "rum");
        EXPECT_NE(decimal(fields->at("x-datadog-parent-id")), 0u);
        // Called only for its format check.
        decimal(fields->at("x-datadog-trace-id"));
        const auto& tags = fields->at("x-datadog-tags");
        // The prefix has 10 characters, so the tag is 26 long.
        ASSERT_EQ(tags.size(), std::string("_dd.p.tid=").size() + 16) << tags;
        EXPECT_EQ(tags.rfind("_dd.p.tid=", 0), 0u) << tags;
    }
    EXPECT_NE(first.at("x-datadog-trace-id"), second.at("x-datadog-trace-id"));
    EXPECT_NE(first.at("x-datadog-parent-id"), second.at("x-datadog-parent-id"));
}

}  // namespace datadog_tracing_http_header_writer_tests
}  // namespace nvk
