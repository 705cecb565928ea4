#pragma once
// The error of a conversation stream that cannot be resumed because its
// resume token is not found; it carries the error that was met. A plain
// value; thrown as TypedError when needed.

#include "nvk/Error.h"

#include <cstdint>
#include <string_view>

namespace nvk {

struct ConversationStreamResumeTokenNotFound {
    static constexpr std::string_view errorDomain = "APICore.ConversationStreamResumeTokenNotFound";

    ErrorPtr originalError;

    std::int64_t errorCode() const { return 1; }
};

}  // namespace nvk
