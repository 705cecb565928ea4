#pragma once
// Untagged JSON form of Either: the payload alone, as if the wrapper were
// not there. Decoding tries the left type first (it wins when both could
// decode), then the right; when both fail it throws
// TypedError<EitherCodableError> carrying both errors whole. Each side is
// read strictly (JSONDecoding.h): a side that would only take the value by
// converting it (5.5 as an integer, true as a number) fails, so the other
// side gets its turn.

#include "nvk/Either.h"
#include "nvk/Error.h"
#include "nvk/JSONDecoding.h"

#include "nvk/JSON.h"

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

    static nvk::Either<L, R> from_json(const nlohmann::json& json) {
        nvk::ErrorPtr leftError;
        try {
            return nvk::Either<L, R>::left(nvk::decodeJSON<L>(json));
        } catch (...) {
            leftError = nvk::toError(std::current_exception());
        }
        try {
            return nvk::Either<L, R>::right(nvk::decodeJSON<R>(json));
        } catch (...) {
            nvk::raise(nvk::EitherCodableError{std::move(leftError), nvk::toError(std::current_exception())});
        }
    }
};
