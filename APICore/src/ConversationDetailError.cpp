/*
 * Reads the "detail" part of an error body that can come in four shapes and gives them one set of
 * description functions. No tag names the shape, so the top-level decode tries them in a fixed
 * order, keeps the first that succeeds and raises an error if none does. The required fields of
 * each shape are therefore what tells them apart. The description functions visit the stored
 * shape, which picks its own text.
 */
#include "nvk/ConversationDetailError.h"

#include "nvk/CustomLocalizedStringKey.h"

namespace nvk {

namespace {

using MessageCode = ConversationDetailMessageCode;
using DetailCode = ConversationDetailErrorCode;

// Tries one shape on the whole body; its failure is dropped.
template <class Shape>
std::optional<Shape> attempt(Decoder& decoder) {
    try {
        return Shape::decode(decoder);
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<MessageCode> RawValueTraits<MessageCode>::fromRawValue(const std::string& raw) {
    if (raw == "token_invalidated") return MessageCode::tokenInvalidated;
    if (raw == "token_revoked") return MessageCode::tokenRevoked;
    // An unknown string is reported as empty, not as an error. Both directions must list the same
    // strings, or a value would not survive a round trip.
    return std::nullopt;
}

std::string RawValueTraits<MessageCode>::rawValue(MessageCode value) {
    return value == MessageCode::tokenInvalidated ? "token_invalidated" : "token_revoked";
}

std::optional<DetailCode> RawValueTraits<DetailCode>::fromRawValue(const std::string& raw) {
    if (raw == "token_expired") return DetailCode::tokenExpired;
    if (raw == "sso_mismatch") return DetailCode::ssoMismatch;
    if (raw == "require_sso_login") return DetailCode::requireSSOLogin;
    return std::nullopt;
}

std::string RawValueTraits<DetailCode>::rawValue(DetailCode value) {
    switch (value) {
        case DetailCode::tokenExpired: return "token_expired";
        case DetailCode::ssoMismatch: return "sso_mismatch";
        case DetailCode::requireSSOLogin: return "require_sso_login";
    }
    // Reached only by a value outside the named cases.
    return {};
}

ConversationDetailError::Standard ConversationDetailError::Standard::decode(Decoder& decoder) {
    const auto detail = decoder.container().nestedContainer("detail");
    auto message = detail.decodeIfPresent<std::string>("message");
    // The metadata is required though the message is not; a body without it fails here and goes on
    // to the next shape.
    return {{std::move(message), detail.decode<ConversationDetailMetadata>("conversationDetailMetadata")}};
}

ConversationDetailError::Pydantic ConversationDetailError::Pydantic::decode(Decoder& decoder) {
    auto list = decoder.container().nestedUnkeyedContainer("detail");
    Pydantic result;
    // An empty list decodes successfully to an empty result. Every element needs a "type", while
    // "msg" may be absent.
    while (!list.isAtEnd()) {
        const auto element = list.nestedContainer();
        auto message = element.decodeIfPresent<std::string>("msg");
        result.detail.push_back({std::move(message), element.decode<std::string>("type")});
    }
    return result;
}

// Only the first entry is used, so an empty list or a first entry without a message gives no text,
// even if later entries have one.
std::optional<std::string> ConversationDetailError::Pydantic::errorDescription() const {
    if (detail.empty()) return std::nullopt;
    return detail.front().message;
}

ConversationDetailError::DetailMessage ConversationDetailError::DetailMessage::decode(Decoder& decoder) {
    const auto error = decoder.container().nestedContainer("detail").nestedContainer("error");
    // Here the message is required and the code optional, the reverse of DetailError.
    auto message = error.decode<std::string>("message");
    return {{{std::move(message), error.decodeIfPresent<ResilientCodableEnum<MessageCode>>("code")}}};
}

ConversationDetailError::DetailError ConversationDetailError::DetailError::decode(Decoder& decoder) {
    const auto detail = decoder.container().nestedContainer("detail");
    auto message = detail.decodeIfPresent<std::string>("message");
    return {{std::move(message), detail.decode<ResilientCodableEnum<DetailCode>>("code")}};
}

std::optional<std::string> ConversationDetailError::DetailError::errorDescription() const {
    if (detail.message) return detail.message;
    // An unknown code leaves this empty, which equals neither case below. Like token_expired, it
    // then gives no text, and the caller must supply one.
    const auto known = detail.code.knownValue();
    if (known == DetailCode::ssoMismatch || known == DetailCode::requireSSOLogin) {
        return CustomLocalizedStringKey(
                   "The SSO you logged in with does not match the SSO registered for this workspace. Try "
                   "re-authenticating with that SSO.")
            .localizedString();
    }
    return std::nullopt;
}

ConversationDetailError ConversationDetailError::decode(Decoder& decoder) {
    // The order matters where shapes overlap: a detail object with metadata, a message and a code
    // fits both Standard and DetailError, and is kept as Standard.
    if (auto standard = attempt<Standard>(decoder)) return {std::move(*standard)};
    if (auto pydantic = attempt<Pydantic>(decoder)) return {std::move(*pydantic)};
    if (auto detailMessage = attempt<DetailMessage>(decoder)) return {std::move(*detailMessage)};
    if (auto detailError = attempt<DetailError>(decoder)) return {std::move(*detailError)};
    raise(ConversationDetailDecodingError::failedToDecode());
}

std::optional<std::string> ConversationDetailError::errorDescription() const {
    return std::visit([](const auto& shape) { return shape.errorDescription(); }, value);
}

ErrorPtr ConversationDetailError::underlyingError() const {
    return std::visit([](const auto& shape) -> ErrorPtr { return makeError(shape); }, value);
}

std::string ConversationDetailError::underlyingLocalizedDescription() const {
    // Only a missing text falls back to the underlying error; one that is present but empty is
    // returned as it is.
    if (auto description = errorDescription()) return *description;
    return underlyingError()->description();
}

}  // namespace nvk
