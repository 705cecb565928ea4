#pragma once
// The backend's detail error body: a failed response whose body carries a
// top-level "detail" member in one of four shapes. Decoding offers the
// whole body to each shape in order (standard, pydantic, detailMessage,
// detailError); the first that decodes wins and the others' errors are
// dropped; when none fits, TypedError<ConversationDetailDecodingError>
// (failedToDecode) is thrown. Server codes are ResilientCodableEnum, so a
// new code never makes a shape fail. Decoded only, through
// APICoding::decoder(). Plain values; thrown as TypedError when needed.

#include "nvk/ConversationDetailMetadata.h"
#include "nvk/Error.h"
#include "nvk/ResilientCodableEnum.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk {

// `ConversationDetailError.DetailMessage.Detail.Code`.
enum class ConversationDetailMessageCode { tokenInvalidated, tokenRevoked };
// `ConversationDetailError.DetailError.Code`.
enum class ConversationDetailErrorCode { tokenExpired, ssoMismatch, requireSSOLogin };

}  // namespace nvk

template <>
struct nvk::RawValueTraits<nvk::ConversationDetailMessageCode> {
    using RawValue = std::string;
    static constexpr std::string_view typeName = "Code";
    static std::optional<ConversationDetailMessageCode> fromRawValue(const std::string& raw);
    static std::string rawValue(ConversationDetailMessageCode value);
};

template <>
struct nvk::RawValueTraits<nvk::ConversationDetailErrorCode> {
    using RawValue = std::string;
    static constexpr std::string_view typeName = "Code";
    static std::optional<ConversationDetailErrorCode> fromRawValue(const std::string& raw);
    static std::string rawValue(ConversationDetailErrorCode value);
};

namespace nvk {

struct ConversationDetailError {
    static constexpr std::string_view errorDomain = "APICore.ConversationDetailError";

    // {"detail": {"message"?, "conversationDetailMetadata"}}
    struct Standard {
        static constexpr std::string_view errorDomain = "APICore.ConversationDetailError.Standard";
        struct Detail {
            std::optional<std::string> message;
            ConversationDetailMetadata conversationDetailMetadata;
            friend bool operator==(const Detail&, const Detail&) = default;
        };
        Detail detail;

        static Standard decode(Decoder& decoder);
        std::optional<std::string> errorDescription() const { return detail.message; }
        std::int64_t errorCode() const { return 1; }
        friend bool operator==(const Standard&, const Standard&) = default;
    };

    // {"detail": [{"msg"?, "type"}, ...]}
    struct Pydantic {
        static constexpr std::string_view errorDomain = "APICore.ConversationDetailError.Pydantic";
        struct Detail {
            std::optional<std::string> message;
            std::string type;
            friend bool operator==(const Detail&, const Detail&) = default;
        };
        std::vector<Detail> detail;

        static Pydantic decode(Decoder& decoder);
        // The first element's "msg"; later elements are not consulted.
        std::optional<std::string> errorDescription() const;
        std::int64_t errorCode() const { return 1; }
        friend bool operator==(const Pydantic&, const Pydantic&) = default;
    };

    // {"detail": {"error": {"message", "code"?}}}
    struct DetailMessage {
        static constexpr std::string_view errorDomain = "APICore.ConversationDetailError.DetailMessage";
        struct Detail {
            using Code = ConversationDetailMessageCode;
            struct Error {
                std::string message;
                std::optional<ResilientCodableEnum<Code>> code;
                friend bool operator==(const Error&, const Error&) = default;
            };
            Error error;
            friend bool operator==(const Detail&, const Detail&) = default;
        };
        Detail detail;

        static DetailMessage decode(Decoder& decoder);
        std::optional<std::string> errorDescription() const { return detail.error.message; }
        std::int64_t errorCode() const { return 1; }
        friend bool operator==(const DetailMessage&, const DetailMessage&) = default;
    };

    // {"detail": {"message"?, "code"}}
    struct DetailError {
        static constexpr std::string_view errorDomain = "APICore.ConversationDetailError.DetailError";
        using Code = ConversationDetailErrorCode;
        struct Detail {
            std::optional<std::string> message;
            ResilientCodableEnum<Code> code;
            friend bool operator==(const Detail&, const Detail&) = default;
        };
        Detail detail;

        static DetailError decode(Decoder& decoder);
        // The message; without one, the localized SSO text for the SSO
        // codes, else nothing.
        std::optional<std::string> errorDescription() const;
        std::int64_t errorCode() const { return 1; }
        friend bool operator==(const DetailError&, const DetailError&) = default;
    };

    struct ConversationDetailDecodingError {
        static constexpr std::string_view errorDomain = "APICore.ConversationDetailError.ConversationDetailDecodingError";
        enum class Case { failedToDecode };
        Case value = Case::failedToDecode;
        static ConversationDetailDecodingError failedToDecode() { return {}; }
        std::int64_t errorCode() const { return static_cast<std::int64_t>(value); }
        friend bool operator==(const ConversationDetailDecodingError&, const ConversationDetailDecodingError&) = default;
    };

    using Case = std::variant<Standard, Pydantic, DetailMessage, DetailError>;
    Case value;

    static ConversationDetailError decode(Decoder& decoder);

    bool isStandard() const noexcept { return value.index() == 0; }
    bool isPydantic() const noexcept { return value.index() == 1; }
    bool isDetailMessage() const noexcept { return value.index() == 2; }
    bool isDetailError() const noexcept { return value.index() == 3; }

    // The payload's description.
    std::optional<std::string> errorDescription() const;
    std::int64_t errorCode() const { return static_cast<std::int64_t>(value.index()); }
    // The payload as an error of its own shape's type.
    ErrorPtr underlyingError() const;
    std::string underlyingLocalizedDescription() const;

    friend bool operator==(const ConversationDetailError&, const ConversationDetailError&) = default;
};

}  // namespace nvk
