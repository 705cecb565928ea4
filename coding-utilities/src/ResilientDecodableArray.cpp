#include "nvk/ResilientDecodableArray.h"

namespace nvk::detail {

void skipFailedElement(const Decoder& decoder, UnkeyedDecodingContainer& container,
                       const std::type_info& wrapperType, const Error& error) {
    reportDecodeError(decoder, wrapperType, error);
    try {
        container.skip();
    } catch (const Error&) {
        // Only at the end, which the loop never reaches here.
    }
}

}  // namespace nvk::detail
