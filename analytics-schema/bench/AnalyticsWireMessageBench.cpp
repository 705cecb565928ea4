// Decoding and encoding an event's binary form with its unknown records kept
// as read (AnalyticsWireMessage) against the library's own parse and
// serialise: a turn-terminal error with nested metadata and three incomplete
// messages, without unknown records (the usual case), with shortest-form
// ones, and with long-form ones that are kept beside the message.

#include "nvk/AnalyticsWireMessage.h"

#include "quorrel_chat_events.pb.h"

#include <benchmark/benchmark.h>

#include <string>

namespace v1 = protobuf_analytics_events::v1;

namespace {

std::string terminalError(const std::string& unknown) {
    v1::QuorrelTurnTerminalError error;
    auto& metadata = *error.mutable_user_message_metadata();
    metadata.set_id("msg_01J9Z6K3ZC8Q4V2W7X5Y3T1R0P");
    metadata.set_model_slug("quorrel-large-2026-06");
    metadata.add_tools_used("browser");
    metadata.add_tools_used("python");
    metadata.set_num_files_attached(2);
    metadata.mutable_conversation()->set_id("conv_5f0c1d2e3a4b");
    metadata.mutable_conversation()->set_is_temporary(false);
    error.set_num_successful_resumes(1);
    error.set_num_resume_attempts(3);
    error.set_error_message("The stream ended before the turn finished.");
    error.set_error_code(1006);
    for (const char* id : {"msg_a", "msg_b", "msg_c"}) {
        auto& incomplete = *error.add_incomplete_messages_metadata();
        incomplete.set_id(id);
        incomplete.set_status("in_progress");
        incomplete.set_role("assistant");
        incomplete.set_type("text");
    }
    error.set_turn_session_id("turn_7c9e");
    return error.SerializeAsString() + unknown;
}

// Field 100 as a varint 0 and a two-byte string, in shortest and long forms.
const std::string kShortUnknown("\xA0\x06\x00\xA2\x06\x02hi", 8);
const std::string kLongUnknown("\xA0\x06\x80\x00\xA2\x06\x82\x00hi", 10);

void BM_LibraryParseAndSerialize(benchmark::State& state) {
    const auto bytes = terminalError("");
    for (auto _ : state) {
        v1::QuorrelTurnTerminalError message;
        benchmark::DoNotOptimize(message.ParseFromString(bytes));
        benchmark::DoNotOptimize(message.SerializeAsString());
    }
}
BENCHMARK(BM_LibraryParseAndSerialize);

void BM_DecodeAndEncode(benchmark::State& state, const std::string& unknown) {
    const auto bytes = terminalError(unknown);
    for (auto _ : state) {
        const auto message = nvk::AnalyticsWireMessage<v1::QuorrelTurnTerminalError>::decode(bytes);
        benchmark::DoNotOptimize(message.encode());
    }
}
BENCHMARK_CAPTURE(BM_DecodeAndEncode, no_unknown_records, std::string());
BENCHMARK_CAPTURE(BM_DecodeAndEncode, shortest_unknown_records, kShortUnknown);
BENCHMARK_CAPTURE(BM_DecodeAndEncode, long_form_unknown_records, kLongUnknown);

}  // namespace
