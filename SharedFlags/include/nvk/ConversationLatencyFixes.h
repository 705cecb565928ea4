#pragma once
// The conversation latency experiment: its layer and Boolean reads (false
// when missing), recorded under fixed locations in
// "SharedFlags/StatsigExperimentLayer+ConversationLatencyFixes".

#include "nvk/FeatureFlagModels.h"

namespace nvk::ConversationLatencyFixesExperimentLayer {

// "quorrel_ios_conversation_latency_fixes" (dynamic); made once.
const StatsigExperimentLayer& layer();

bool avoidMainActorSuspensionPoints();
bool ensureThrottlingIgnoresNewMessages();
bool enableImmediateSubmissionTask();
bool prepareSentinelSignalInAdvance();

}  // namespace nvk::ConversationLatencyFixesExperimentLayer
