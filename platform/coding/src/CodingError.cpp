/*
 * Builds the two error types of the coding layer on top of the common Error base. The static
 * factories fix the kind and leave the fields that kind does not use empty; the constructors then
 * derive the domain, code, message and user info for the base from the context. The context is
 * also kept whole, so a handler can read either the generic error or the coding details.
 */
#include "nvk/CodingError.h"

#include <utility>

namespace nvk {

namespace {

ErrorUserInfo codingUserInfo(const CodingPath& path, const std::string& debugDescription) {
    return {{"NSCodingPath", codingPathDescription(path)}, {"NSDebugDescription", debugDescription}};
}

// Both "not found" kinds share one code. The other kinds leave the switch and get the corrupt-read
// code, as would a value outside the enum.
std::int64_t decodingErrorCode(DecodingError::Kind kind) {
    switch (kind) {
        case DecodingError::Kind::valueNotFound:
        case DecodingError::Kind::keyNotFound: return kCoderValueNotFoundError;
        case DecodingError::Kind::typeMismatch:
        case DecodingError::Kind::dataCorrupted: break;
    }
    return kCoderReadCorruptError;
}

}  // namespace

// The base is initialized before the members, so it reads the message, path and underlying error
// while context is still whole. The move into context_ has to stay after those reads, or the base
// would be built from an emptied context.
DecodingError::DecodingError(Kind kind, std::string type, CodingKey key, Context context)
    : Error(std::string(kCocoaErrorDomain), decodingErrorCode(kind), context.debugDescription,
            codingUserInfo(context.codingPath, context.debugDescription), context.underlyingError),
      kind_(kind),
      type_(std::move(type)),
      key_(std::move(key)),
      context_(std::move(context)) {}

DecodingError DecodingError::typeMismatch(std::string type, Context context) {
    return DecodingError(Kind::typeMismatch, std::move(type), {}, std::move(context));
}

DecodingError DecodingError::valueNotFound(std::string type, Context context) {
    return DecodingError(Kind::valueNotFound, std::move(type), {}, std::move(context));
}

DecodingError DecodingError::keyNotFound(CodingKey key, Context context) {
    return DecodingError(Kind::keyNotFound, {}, std::move(key), std::move(context));
}

DecodingError DecodingError::dataCorrupted(Context context) {
    return DecodingError(Kind::dataCorrupted, {}, {}, std::move(context));
}

// jsonKind is expected in the words of nlohmann's type_name(). A word not in the chain reads as
// "nothing". With type "Int" and kind "string" the text is "Expected to decode Int but found a
// string instead."
std::string DecodingError::typeMismatchDescription(std::string_view type, std::string_view jsonKind) {
    std::string_view found = "nothing";
    if (jsonKind == "null") found = "null";
    else if (jsonKind == "boolean") found = "a Boolean";
    else if (jsonKind == "binary") found = "data";
    else if (jsonKind == "number") found = "a number";
    else if (jsonKind == "string") found = "a string";
    else if (jsonKind == "array") found = "an array";
    else if (jsonKind == "object") found = "a dictionary";
    return "Expected to decode " + std::string(type) + " but found " + std::string(found) + " instead.";
}

std::string DecodingError::numberDoesNotFitDescription(std::string_view type) {
    return "The parsed JSON number does not fit in " + std::string(type) + ".";
}

// Copies the whole derived object, so a copy made through the base keeps its kind, type, key and
// context.
ErrorPtr DecodingError::clone() const { return std::make_shared<DecodingError>(*this); }

EncodingError::EncodingError(std::any value, Context context)
    : Error(std::string(kCocoaErrorDomain), kCoderInvalidValueError, context.debugDescription,
            codingUserInfo(context.codingPath, context.debugDescription), context.underlyingError),
      value_(std::move(value)),
      context_(std::move(context)) {}

EncodingError EncodingError::invalidValue(std::any value, Context context) {
    return EncodingError(std::move(value), std::move(context));
}

ErrorPtr EncodingError::clone() const { return std::make_shared<EncodingError>(*this); }

}  // namespace nvk
