/*
 * Looks up an error handler in the decoder's user info and calls it; without a usable one,
 * reporting does nothing.
 */
#include "nvk/OnDecodeError.h"

#include <any>

namespace nvk {

const OnDecodeErrorHandler* onDecodeErrorHandler(const Decoder& decoder) {
    const CodingUserInfo& info = decoder.userInfo();
    const auto found = info.find(kOnDecodeErrorKey);
    if (found == info.end()) return nullptr;
    // The pointer form of any_cast yields null for a different stored type instead of throwing.
    const auto* handler = std::any_cast<OnDecodeErrorHandler>(&found->second);
    return handler != nullptr && *handler ? handler : nullptr;
}

void reportDecodeError(const Decoder& decoder, const std::type_info& wrapperType, const Error& error) {
    if (const auto* handler = onDecodeErrorHandler(decoder)) (*handler)(wrapperType, error);
}

}  // namespace nvk
