#pragma once
// The platform coders' errors, bridged like the platform bridges them:
// domain NSCocoaErrorDomain, code 4864 for a type mismatch or corrupt data,
// 4865 for a missing key or value, 4866 for a value the encoder cannot
// write. description() is the debug description; the user info holds it
// under "NSDebugDescription" and the coding path under "NSCodingPath"
// (codingPathDescription). Both are plain values; safe to copy anywhere.

#include "nvk/CodingKey.h"
#include "nvk/Error.h"

#include <any>
#include <cstdint>
#include <string>

namespace nvk {

// NSCoderReadCorruptError, NSCoderValueNotFoundError, NSCoderInvalidValueError.
inline constexpr std::int64_t kCoderReadCorruptError = 4864;
inline constexpr std::int64_t kCoderValueNotFoundError = 4865;
inline constexpr std::int64_t kCoderInvalidValueError = 4866;

class DecodingError final : public Error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    struct Context {
        CodingPath codingPath;
        std::string debugDescription;
        ErrorPtr underlyingError;
    };

    // type: the name of the type asked for (typeMismatch, valueNotFound).
    static DecodingError typeMismatch(std::string type, Context context);
    static DecodingError valueNotFound(std::string type, Context context);
    static DecodingError keyNotFound(CodingKey key, Context context);
    static DecodingError dataCorrupted(Context context);

    // "Expected to decode <type> but found <what the value is> instead."
    // for a value that is a JSON null, Boolean, number, string, array or
    // object (jsonKind, as nlohmann's type_name() spells it).
    static std::string typeMismatchDescription(std::string_view type, std::string_view jsonKind);
    // "The parsed JSON number does not fit in <type>.": the number is the
    // input's text, which an error that may be logged never quotes (the
    // coding path says where it stood).
    static std::string numberDoesNotFitDescription(std::string_view type);

    Kind kind() const noexcept { return kind_; }
    const std::string& type() const noexcept { return type_; }
    const CodingKey& key() const noexcept { return key_; }
    const Context& context() const noexcept { return context_; }
    const CodingPath& codingPath() const noexcept { return context_.codingPath; }
    const std::string& debugDescription() const noexcept { return context_.debugDescription; }

    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override;

private:
    DecodingError(Kind kind, std::string type, CodingKey key, Context context);
    Kind kind_;
    std::string type_;
    CodingKey key_;
    Context context_;
};

class EncodingError final : public Error {
public:
    struct Context {
        CodingPath codingPath;
        std::string debugDescription;
        ErrorPtr underlyingError;
    };

    // The one case: a value the encoder cannot represent.
    static EncodingError invalidValue(std::any value, Context context);

    const std::any& value() const noexcept { return value_; }
    const Context& context() const noexcept { return context_; }
    const CodingPath& codingPath() const noexcept { return context_.codingPath; }
    const std::string& debugDescription() const noexcept { return context_.debugDescription; }

    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override;

private:
    EncodingError(std::any value, Context context);
    std::any value_;
    Context context_;
};

}  // namespace nvk
