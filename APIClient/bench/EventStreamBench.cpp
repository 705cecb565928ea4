// Event streams.
// - Splitting and classifying: a 100 MB body of 80-byte data lines, handed
//   to the line splitter in 64 KiB pieces as the session delivers them,
//   every line classified; beside a bare memchr scan for the line ends of
//   the same body in the same run; and the same pieces, already in
//   memory, read through the request's line sequence (lines as views, or
//   owned): what the lines cost the consumer, the network left out. The
//   request's whole path is EventStreamRequestBench.cpp's.
// - Deltas: 10,000 "append" deltas to documents of 10 KB, 100 KB and 1 MB,
//   each patched into the channel's document, decoded (as a JSONValue) and
//   given a copy of the parsing context, as a message is; beside one parse
//   of the document. The goal is a delta within twice a parse. With
//   "holdsPrevious" the consumer still holds the previous message (its
//   context shares the document) while the next delta applies, so the
//   containers on the patch's path are copied once per delta (the text
//   appended to shares its bytes either way); without, the document is
//   patched in place.
// - Channels: 30,000 small deltas, each on a new channel or all on one,
//   every message's context kept as a consumer keeping the messages would:
//   the contexts share their documents by channel, so the two stay within
//   a small factor of each other however many channels are open.

#include "QuietLogsAndMetrics.h"
#include "nvk/AsyncThrowingStream.h"
#include "nvk/BlockingWait.h"
#include "nvk/EventSourceLine.h"
#include "nvk/EventSourceLineSplitter.h"
#include "nvk/EventSourceMessage.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kLinesBodySize = 100 * 1000 * 1000;
constexpr std::size_t kSessionPiece = 64 * 1024;

const std::string& dataLinesBody() {
    static const std::string text = [] {
        // 79 bytes and the line feed.
        const std::string line = R"(data: {"message":{"id":"abc","content":"lorem ipsum dolor sit amet, co"}})";
        std::string padded = line + std::string(79 - line.size(), ' ') + "\n";
        std::string all;
        all.reserve(kLinesBodySize);
        while (all.size() + padded.size() <= kLinesBodySize) all += padded;
        return all;
    }();
    return text;
}

void BM_SplitAndClassifyLines(benchmark::State& state) {
    nvk::bench::quietLogsAndMetrics();
    const auto& text = dataLinesBody();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    for (auto _ : state) {
        nvk::EventSourceLineSplitter splitter;
        std::size_t dataLines = 0;
        const auto classify = [&](std::string_view line) {
            const nvk::EventSourceLine classified{std::string(line)};
            dataLines += classified.content().index() == 1;
        };
        for (std::size_t at = 0; at < text.size(); at += kSessionPiece) {
            splitter.feed(std::span(bytes + at, std::min(kSessionPiece, text.size() - at)), classify);
        }
        splitter.finish(classify);
        benchmark::DoNotOptimize(dataLines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SplitAndClassifyLines)->Unit(benchmark::kMillisecond);

// The same body through the request's line sequence, its pieces already in
// memory: what reading the lines costs the consumer, the network left out.
void BM_LineSequenceInMemory(benchmark::State& state) {
    nvk::bench::quietLogsAndMetrics();
    const auto& text = dataLinesBody();
    static const std::vector<nvk::BodyChunk> pieces = [&] {
        std::vector<nvk::BodyChunk> all;
        for (std::size_t at = 0; at < text.size(); at += kSessionPiece) {
            const auto* begin = reinterpret_cast<const std::uint8_t*>(text.data()) + at;
            all.emplace_back(std::vector<std::uint8_t>(begin, begin + std::min(kSessionPiece, text.size() - at)));
        }
        return all;
    }();
    const bool views = state.range(0) == 0;
    for (auto _ : state) {
        auto made = nvk::AsyncThrowingStream<nvk::BodyChunk>::makeStream();
        for (const auto& piece : pieces) made.continuation.yield(piece);
        made.continuation.finish();
        nvk::EventSourceLineSequence sequence{nvk::EventSourceLineSequence::Body(std::move(made.stream))};
        const auto dataLines = nvk::blockingWait([](nvk::EventSourceLineSequence lines, bool asViews) -> nvk::Async<std::size_t> {
            std::size_t count = 0;
            auto it = lines.makeAsyncIterator();
            if (asViews) {
                while (auto line = co_await it.nextView()) count += line->kind() == nvk::EventSourceLineView::Kind::data;
            } else {
                while (auto line = co_await it.next()) count += line->content().index() == 1;
            }
            co_return count;
        }(std::move(sequence), views));
        benchmark::DoNotOptimize(dataLines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_LineSequenceInMemory)->ArgName("owned")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareMemchrScan(benchmark::State& state) {
    nvk::bench::quietLogsAndMetrics();
    const auto& text = dataLinesBody();
    for (auto _ : state) {
        std::size_t lines = 0;
        const char* at = text.data();
        const char* const end = at + text.size();
        while (const auto* lf = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) {
            ++lines;
            at = lf + 1;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_BareMemchrScan)->Unit(benchmark::kMillisecond);

// A document of about `size` bytes: members of 100-byte texts and the
// "text" that the deltas grow.
std::string documentText(std::size_t size) {
    std::string text = R"({"message":{"text":"start")";
    for (std::size_t i = 0; text.size() < size; ++i) {
        text += ",\"part" + std::to_string(i) + "\":\"" + std::string(100, 'x') + "\"";
    }
    return text + "}}";
}

constexpr int kDeltas = 10'000;

void BM_AppendDeltas(benchmark::State& state) {
    nvk::bench::quietLogsAndMetrics();
    const auto size = static_cast<std::size_t>(state.range(0));
    const bool holdsPrevious = state.range(1) != 0;
    // The first delta adds the whole document: {"c":0,"o":"add","p":"/message","v":{...}}.
    const std::string document = documentText(size);
    const nvk::EventSourceLine event("event: delta");
    const nvk::EventSourceLine start(R"(data: {"c":0,"o":"add","p":"/message","v":)" +
                                     document.substr(std::strlen(R"({"message":)")));
    const nvk::EventSourceLine append(R"(data: {"o":"append","p":"/message/text","v":"x"})");
    for (auto _ : state) {
        state.PauseTiming();
        nvk::EventSourceMessageParser parser(std::nullopt, nvk::JSONDecoder());
        (void)parser.take(event);
        (void)parser.take(start);
        std::optional<nvk::EventSourceMessageParsingContext> held;
        state.ResumeTiming();
        for (int i = 0; i < kDeltas; ++i) {
            (void)parser.take(event);
            auto payload = parser.take(append);
            auto value = nvk::detail::decodeEventSourcePayload<nvk::JSONValue>(*payload, parser.decoder());
            auto context = parser.contextForMessage(payload->bytesSinceLastMessage);
            benchmark::DoNotOptimize(value);
            if (holdsPrevious) held = std::move(context);
        }
    }
    state.SetItemsProcessed(state.iterations() * kDeltas);
}
BENCHMARK(BM_AppendDeltas)
    ->ArgsProduct({{10'000, 100'000, 1'000'000}, {0, 1}})
    ->ArgNames({"bytes", "holdsPrevious"})
    ->Unit(benchmark::kMillisecond);

void BM_ParseDocument(benchmark::State& state) {
    nvk::bench::quietLogsAndMetrics();
    const std::string text = documentText(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(nvk::JSONValue::parse(text));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDocument)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMicrosecond);

void BM_DeltasAcrossChannels(benchmark::State& state) {
    nvk::bench::quietLogsAndMetrics();
    constexpr int kChannelDeltas = 30'000;
    const bool newChannels = state.range(0) != 0;
    const nvk::EventSourceLine event("event: delta");
    std::vector<nvk::EventSourceLine> deltas;
    deltas.reserve(kChannelDeltas);
    for (int i = 0; i < kChannelDeltas; ++i) {
        deltas.emplace_back(R"(data: {"c":)" + std::to_string(newChannels ? i : 0) + R"(,"o":"add","p":"/n","v":)" +
                            std::to_string(i) + "}");
    }
    for (auto _ : state) {
        nvk::EventSourceMessageParser parser(std::nullopt, nvk::JSONDecoder());
        std::vector<nvk::EventSourceMessageParsingContext> kept;
        kept.reserve(kChannelDeltas);
        for (const auto& delta : deltas) {
            (void)parser.take(event);
            auto payload = parser.take(delta);
            kept.push_back(parser.contextForMessage(payload->bytesSinceLastMessage));
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(state.iterations() * kChannelDeltas);
}
BENCHMARK(BM_DeltasAcrossChannels)->ArgName("newChannels")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
