// Classifying failed responses: 10,000 mixed error bodies of 2 to 20 KiB
// (edge errors, the four detail shapes, the API's envelope, the region
// block, HTML pages), each read into every shape the client tries on a
// failure (region block, edge error, detail error, envelope):
// - parsed once for all shapes (ParsedErrorBody), as the client does;
// - parsed anew for each shape, in the same run.
// The goal is at least 3 times faster. A third figure is the client's whole
// failure path per body (classification, APIError, logout type) with the
// statuses of the mix.

#include "nvk/APICoding.h"
#include "nvk/APIError.h"
#include "nvk/APIResponse.h"
#include "nvk/APIResponseErrorType.h"
#include "nvk/CloudFlareGeoIpError.h"
#include "nvk/NorvIKAPIError.h"
#include "nvk/ParsedErrorBody.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

struct Sample {
    int status;
    std::vector<std::uint8_t> body;
};

std::string filler(std::mt19937& random, std::size_t size) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz ";
    std::string text(size, ' ');
    for (auto& ch : text) ch = kLetters[random() % (sizeof kLetters - 1)];
    return text;
}

// A body of about `size` bytes: the shape's fields plus a long message
// and an array of trace entries, as verbose error bodies come.
std::string bodyOf(int kind, std::size_t size, std::mt19937& random) {
    std::string trace = "[";
    while (trace.size() + 200 < size / 2) trace += "{\"frame\": \"" + filler(random, 60) + "\", \"line\": 42},";
    trace += "{}]";
    const std::string message = filler(random, size / 2);
    switch (kind) {
    case 0: return R"({"cf_details": ")" + message + R"(", "type": "waf", "trace": )" + trace + "}";
    case 1: return R"({"detail": {"error": {"message": ")" + message + R"(", "code": "token_invalidated"}}, "trace": )" + trace + "}";
    case 2: return R"({"detail": {"message": ")" + message + R"(", "code": "token_expired"}, "trace": )" + trace + "}";
    case 3: return R"({"detail": [{"msg": ")" + message + R"(", "type": "value_error"}], "trace": )" + trace + "}";
    case 4: return R"({"error": {"message": ")" + message + R"(", "type": "invalid_request_error", "param": null, "code": "token_revoked"}, "trace": )" + trace + "}";
    case 5: return R"({"error": {"message": ")" + message + R"(", "code": "unsupported_country_region_territory"}, "trace": )" + trace + "}";
    default: return "<html><body><h1>Bad gateway</h1><p>" + message + "</p></body></html>";
    }
}

const std::vector<Sample>& samples() {
    static const auto* made = [] {
        auto* list = new std::vector<Sample>();
        std::mt19937 random(7);
        constexpr int kStatuses[] = {401, 403, 500, 401, 403, 502, 401};
        for (int i = 0; i < 10'000; ++i) {
            const std::size_t size = 2048 + random() % (18 * 1024);
            const auto text = bodyOf(i % 7, size, random);
            list->push_back({kStatuses[(i / 7 + i) % 7], std::vector<std::uint8_t>(text.begin(), text.end())});
        }
        return list;
    }();
    return *made;
}

// Microseconds a body (shown with an "s" suffix: the counter is an
// inverted rate).
benchmark::Counter perBody(std::size_t bodies) {
    return benchmark::Counter(static_cast<double>(bodies) * 1e-6,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <class T>
bool decodesAnew(const std::vector<std::uint8_t>& body) {
    try {
        (void)nvk::APICoding::decoder().decode<T>(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
        return true;
    } catch (const nvk::Error&) {
        return false;
    }
}

template <class T>
bool decodesFrom(const nvk::ParsedErrorBody& parsed) {
    try {
        return parsed.decoded<T>().has_value();
    } catch (const nvk::Error&) {
        return false;
    }
}

void allShapesParsedOnce(benchmark::State& state) {
    const auto& list = samples();
    for (auto _ : state) {
        int matches = 0;
        for (const auto& sample : list) {
            const nvk::ParsedErrorBody parsed(sample.body);
            matches += decodesFrom<nvk::CloudFlareGeoIpError>(parsed) + decodesFrom<nvk::CloudflareError>(parsed) +
                       decodesFrom<nvk::ConversationDetailError>(parsed) + decodesFrom<nvk::NorvIKAPIError>(parsed);
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["us_per_body"] = perBody(list.size());
}
BENCHMARK(allShapesParsedOnce)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void allShapesParsedAnew(benchmark::State& state) {
    const auto& list = samples();
    for (auto _ : state) {
        int matches = 0;
        for (const auto& sample : list) {
            matches += decodesAnew<nvk::CloudFlareGeoIpError>(sample.body) + decodesAnew<nvk::CloudflareError>(sample.body) +
                       decodesAnew<nvk::ConversationDetailError>(sample.body) + decodesAnew<nvk::NorvIKAPIError>(sample.body);
        }
        benchmark::DoNotOptimize(matches);
    }
    state.counters["us_per_body"] = perBody(list.size());
}
BENCHMARK(allShapesParsedAnew)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The client's failure path: classification, the APIError and its logout
// type from one parse.
void clientFailurePath(benchmark::State& state) {
    const auto& list = samples();
    const auto url = *nvk::URL::parse("https://mobile.norvik.example/backend-api/conversation");
    for (auto _ : state) {
        int logouts = 0;
        for (const auto& sample : list) {
            const nvk::ParsedErrorBody parsed(sample.body);
            auto errorType = nvk::classifyErrorType(sample.status, &sample.body, parsed);
            const auto error = nvk::APIError::fromFailedResponse(sample.status, sample.body, std::nullopt, url,
                                                                 "application/json", parsed);
            logouts += nvk::logoutRequiredErrorType(error, &parsed).has_value();
            benchmark::DoNotOptimize(errorType);
        }
        benchmark::DoNotOptimize(logouts);
    }
    state.counters["us_per_body"] = perBody(list.size());
}
BENCHMARK(clientFailurePath)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same path as it was before the parse was shared: each step parses.
void clientFailurePathParsingPerStep(benchmark::State& state) {
    const auto& list = samples();
    const auto url = *nvk::URL::parse("https://mobile.norvik.example/backend-api/conversation");
    for (auto _ : state) {
        int logouts = 0;
        for (const auto& sample : list) {
            auto errorType = nvk::classifyErrorType(sample.status, &sample.body);
            const auto error =
                nvk::APIError::fromFailedResponse(sample.status, sample.body, std::nullopt, url, "application/json");
            logouts += nvk::logoutRequiredErrorType(error).has_value();
            benchmark::DoNotOptimize(errorType);
        }
        benchmark::DoNotOptimize(logouts);
    }
    state.counters["us_per_body"] = perBody(list.size());
}
BENCHMARK(clientFailurePathParsingPerStep)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
