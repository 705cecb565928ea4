/*
 * Answers Boolean switches from one dynamic experiment layer. Each accessor hands its parameter,
 * recorded line and function name to a shared reader, which fetches the layer's current values on
 * every call.
 */
#include "nvk/ConversationLatencyFixes.h"

namespace nvk::ConversationLatencyFixesExperimentLayer {

namespace {

// A missing or non-Boolean parameter gives false, so each switch is off until the layer stores a
// real true.
bool readLatencyLayer(std::string_view parameter, std::uint64_t line, const char* function) {
    return layer().current()->value<bool>(
        parameter, false,
        SourceLocation("SharedFlags/StatsigExperimentLayer+ConversationLatencyFixes", line, function));
}

}  // namespace

// Made once and never freed, so the reference stays valid until the process ends.
const StatsigExperimentLayer& layer() {
    static const auto* made = new StatsigExperimentLayer("quorrel_ios_conversation_latency_fixes", true, true);
    return *made;
}

bool avoidMainActorSuspensionPoints() {
    return readLatencyLayer("avoid_main_actor_suspension_points", 6, "avoidMainActorSuspensionPoints");
}

bool ensureThrottlingIgnoresNewMessages() {
    return readLatencyLayer("ensure_throttling_ignores_new_messages", 13, "ensureThrottlingIgnoresNewMessages");
}

bool enableImmediateSubmissionTask() {
    return readLatencyLayer("enable_immediate_submission_task", 20, "enableImmediateSubmissionTask");
}

bool prepareSentinelSignalInAdvance() {
    return readLatencyLayer("prepare_sentinel_signal_in_advance", 27, "prepareSentinelSignalInAdvance");
}

}  // namespace nvk::ConversationLatencyFixesExperimentLayer
