// The API decoder against plain nlohmann-json on a 1 MB page of
// conversation items, the six-parser date rule on its late forms, and a
// failed response's body of many keys through the error decoding.

#include "nvk/APICoding.h"
#include "nvk/APIError.h"
#include "nvk/IdentifierTags.h"
#include "nvk/PaginatedCollectionResponse.h"

#include <benchmark/benchmark.h>
#include "nvk/JSON.h"

#include <string>
#include <vector>

namespace {

struct Item {
    nvk::Tagged<nvk::RemoteConversationIdTag> id{""};
    std::string title;
    nvk::Date createTime;
    double updateTime = 0;
    bool isArchived = false;
    std::optional<std::string> defaultModelSlug;
    std::int64_t messageCount = 0;

    // Keys are given in camelCase because the shared decoder maps the wire's snake_case names to
    // them.
    static Item decode(nvk::Decoder& decoder) {
        const auto c = decoder.container();
        Item item;
        item.id = c.decode<nvk::Tagged<nvk::RemoteConversationIdTag>>("id");
        item.title = c.decode<std::string>("title");
        item.createTime = c.decode<nvk::Date>("createTime");
        item.updateTime = c.decode<double>("updateTime");
        item.isArchived = c.decode<bool>("isArchived");
        item.defaultModelSlug = c.decodeIfPresent<std::string>("defaultModelSlug");
        item.messageCount = c.decode<std::int64_t>("messageCount");
        return item;
    }
};

using Page = nvk::PaginatedCollectionResponse<std::vector<Item>, std::string>;

// The baseline's counterpart of Item: same fields, but a plain string id and createTime as a raw
// number, so it does not pay for the date rule.
struct PlainItem {
    std::string id;
    std::string title;
    double createTime = 0;
    double updateTime = 0;
    bool isArchived = false;
    std::optional<std::string> defaultModelSlug;
    std::int64_t messageCount = 0;
};

struct PlainPage {
    std::vector<PlainItem> items;
    std::optional<std::string> cursor;
};

// nlohmann finds this by argument-dependent lookup, so it must stay in the namespace of PlainItem.
// The keys are the wire names, and at() throws when one is missing.
void from_json(const nlohmann::json& j, PlainItem& item) {
    j.at("id").get_to(item.id);
    j.at("title").get_to(item.title);
    j.at("create_time").get_to(item.createTime);
    j.at("update_time").get_to(item.updateTime);
    j.at("is_archived").get_to(item.isArchived);
    // The slug is absent from every second generated item, so it is looked up with find instead of
    // at().
    if (auto found = j.find("default_model_slug"); found != j.end() && !found->is_null()) {
        item.defaultModelSlug = found->get<std::string>();
    }
    j.at("message_count").get_to(item.messageCount);
}

void from_json(const nlohmann::json& j, PlainPage& page) {
    j.at("items").get_to(page.items);
    if (auto found = j.find("cursor"); found != j.end() && !found->is_null()) page.cursor = found->get<std::string>();
}

// Built once, on the first call, and shared by both page benchmarks, which so decode identical
// bytes. Each fetches it before its timed loop.
const std::string& pageText() {
    static const std::string text = [] {
        nlohmann::json items = nlohmann::json::array();
        std::size_t size = 0;
        // The byte count ends the loop, not i. Each item adds its printed length plus one for the
        // comma, so the page ends just past 1,000,000 bytes.
        for (int i = 0; size < 1'000'000; ++i) {
            nlohmann::json item = {{"id", "conv-" + std::to_string(i * 7919)},
                                   {"title", "Conversation about topic number " + std::to_string(i)},
                                   {"create_time", 1704164645.678 + i},
                                   {"update_time", 1704164700.25 + i},
                                   {"is_archived", i % 3 == 0},
                                   {"message_count", i % 40}};
            // Item 8 has id "conv-63352", slug "model-3" and is not archived; item 7 has no slug.
            if (i % 2 == 0) item["default_model_slug"] = "model-" + std::to_string(i % 5);
            size += item.dump().size() + 1;
            items.push_back(std::move(item));
        }
        return nlohmann::json{{"items", items}, {"cursor", "next-page"}}.dump();
    }();
    return text;
}

void BM_APIDecoderPage(benchmark::State& state) {
    const auto& text = pageText();
    for (auto _ : state) {
        auto page = nvk::APICoding::decoder().decode<Page>(text);
        // Keeps the optimizer from dropping a decode whose result is otherwise unused.
        benchmark::DoNotOptimize(page.items.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_APIDecoderPage)->Unit(benchmark::kMillisecond);

void BM_NlohmannFromJSONPage(benchmark::State& state) {
    const auto& text = pageText();
    for (auto _ : state) {
        // The timed work covers building the whole tree, copying it into the structs and freeing
        // both.
        auto page = nlohmann::json::parse(text).get<PlainPage>();
        benchmark::DoNotOptimize(page.items.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannFromJSONPage)->Unit(benchmark::kMillisecond);

// The string through the six parsers in order, as decodeDate does after
// the number attempt fails.
void parseDate(benchmark::State& state, const char* text) {
    for (auto _ : state) {
        std::optional<nvk::Date> date;
        for (const auto* parser : nvk::APICoding::dateFormatters()) {
            // Assigns as it tests, so the loop stops at the first match and the cost grows with
            // the number of parsers that fail before it.
            if ((date = parser->date(text))) break;
        }
        benchmark::DoNotOptimize(date);
    }
}
// Only the sixth parser takes this form, so five failed attempts are timed too.
void BM_DateDayOnly(benchmark::State& state) { parseDate(state, "2024-01-02"); }
BENCHMARK(BM_DateDayOnly);
// Matches the fifth pattern, after four failures.
void BM_DateSpaced(benchmark::State& state) { parseDate(state, "2024-01-02 03:04:05.678+0000"); }
BENCHMARK(BM_DateSpaced);
// Matches the first pattern, which makes it the base cost of a single parse.
void BM_DateFirstForm(benchmark::State& state) { parseDate(state, "2024-01-02T03:04:05.678"); }
BENCHMARK(BM_DateFirstForm);

// The whole rule through the decoder, for a field holding the last form.
void BM_DecodeDateField(benchmark::State& state) {
    // The inner quotes belong to the text, making it a complete JSON document that holds one
    // string. The decoder thus tries a number first, then all six parsers.
    const std::string text = R"("2024-01-02")";
    for (auto _ : state) {
        auto date = nvk::APICoding::decoder().decode<nvk::Date>(text);
        benchmark::DoNotOptimize(date);
    }
}
BENCHMARK(BM_DecodeDateField);

// 30,000 keys in 350 KB: the error decoding opens a keyed container per
// body shape it tries, each converting every key.
void BM_ErrorBodyManyKeys(benchmark::State& state) {
    std::string text = "{";
    // The comma goes before every key but the first, giving {"k_0":0,"k_1":1 and so on; key k_12
    // holds 2.
    for (int i = 0; i < 30'000; ++i) text += (i ? ",\"k_" : "\"k_") + std::to_string(i) + "\":" + std::to_string(i % 10);
    text += "}";
    const nvk::APIError::Bytes body(text.begin(), text.end());
    const nvk::URL url = *nvk::URL::parse("https://mobile.norvik.example/backend-api/conversation");
    for (auto _ : state) {
        // The body parameter is taken by value, so each iteration also times a copy of the bytes.
        // The original stays intact for the next round.
        auto error = nvk::APIError::fromFailedResponse(400, body, std::nullopt, url, "application/json");
        benchmark::DoNotOptimize(error);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ErrorBodyManyKeys)->Unit(benchmark::kMillisecond);

}  // namespace
