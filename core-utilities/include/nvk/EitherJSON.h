#pragma once
// Untagged JSON form of Either: the payload alone, as if the wrapper were
// not there. Decoding tries the left type first (it wins when both could
// decode), then the right; when both fail it throws
// TypedError<EitherCodableError> carrying both errors whole.

#include "nvk/Either.h"
#include "nvk/Error.h"

#include <nlohmann/json.hpp>

namespace nvk {

struct EitherCodableError {
    static constexpr std::string_view errorDomain = "CoreUtilities.EitherCodableError";
    ErrorPtr leftError;
    ErrorPtr rightError;
    std::int64_t errorCode() const { return 1; }
};

}  // namespace nvk

template <class L, class R>
struct nlohmann::adl_serializer<nvk::Either<L, R>> {
    template <class Json>
    static void to_json(Json& json, const nvk::Either<L, R>& either) {
        if (const auto* left = either.leftValue()) {
            json = *left;
        } else {
            json = *either.rightValue();
        }
    }

    template <class Json>
    static nvk::Either<L, R> from_json(const Json& json) {
        nvk::ErrorPtr leftError;
        try {
            return nvk::Either<L, R>::left(json.template get<L>());
        } catch (...) {
            leftError = nvk::toError(std::current_exception());
        }
        try {
            return nvk::Either<L, R>::right(json.template get<R>());
        } catch (...) {
            nvk::raise(nvk::EitherCodableError{std::move(leftError), nvk::toError(std::current_exception())});
        }
    }
};
