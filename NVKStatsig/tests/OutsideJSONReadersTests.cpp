// Every reader of outside JSON text parses through JSONDecoder::parse. This
// lists them and feeds each the same text with a raw NUL in it: nlohmann's
// lexer would end the input there and hand back the value before it.

#include "nvk/JSONDecoder.h"
#include "nvk/JSONValue.h"
#include "nvk/StatsigService.h"
#include "nvk/StatsigWire.h"

#include "StatsigTestSupport.h"

#include "nvk/JSON.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>

namespace outside_json_readers_tests {

using namespace nvk;
using namespace std::string_literals;

// An object every reader takes: an initialize answer, and a stored cache
// whose entry for "user" is one.
const std::string kDocument = R"({"user":{"feature_gates":{},"dynamic_configs":{},"time":1}})";

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

template <class Body>
bool doesNotThrow(Body&& body) {
    try {
        body();
        return true;
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
        EXPECT_EQ(error.code(), 4864);
        return false;
    }
}

TEST(OutsideJSONReadersTest, EveryReaderRefusesARawNUL) {
    test_support::StatsigHarness h;
    auto service = h.service();
    struct Reader {
        const char* name;
        std::function<bool(const std::string&)> accepts;
    };
    const Reader readers[] = {
        {"JSONDecoder::parse", [](const std::string& t) { return doesNotThrow([&] { JSONDecoder::parse(t); }); }},
        {"JSONDecoder::decode",
         [](const std::string& t) { return doesNotThrow([&] { JSONDecoder().decode<JSONValue>(t); }); }},
        {"JSONValue::parse", [](const std::string& t) { return doesNotThrow([&] { JSONValue::parse(t); }); }},
        {"JSONValue::parse of bytes",
         [](const std::string& t) { return doesNotThrow([&] { JSONValue::parse(bytesOf(t)); }); }},
        {"initialize answer", [](const std::string& t) { return parseStatsigValues(t).has_value(); }},
        {"stored cache", [](const std::string& t) { return parseStatsigCache(bytesOf(t)).has_value(); }},
        {"stored cache entry",
         [](const std::string& t) { return parseStatsigCacheEntry(bytesOf(t), "user").has_value(); }},
        {"cache purge",
         [&](const std::string& t) {
             h.standardDefaults->removeObject(StatsigService::kPurgeMarkerKey);
             h.standardDefaults->set(PropertyList(PropertyList::Data(t.begin(), t.end())), StatsigService::kCacheKey);
             return doesNotThrow([&] { service->purgeProblematicDynamicConfigsIfNeeded(); });
         }},
    };
    const std::string withNUL[] = {
        kDocument + "\0garbage"s,
        kDocument + "\0"s + kDocument,
        kDocument + "\0"s,
        "\0"s + kDocument,
        R"({"user":{"feature_gates":{},"time":1,"name":"a)" + "\0"s + R"(b"}})",
    };
    for (const auto& reader : readers) {
        SCOPED_TRACE(reader.name);
        EXPECT_TRUE(reader.accepts(kDocument));
        for (const auto& text : withNUL) EXPECT_FALSE(reader.accepts(text)) << nlohmann::json(text).dump();
    }
}

}  // namespace outside_json_readers_tests
