/*
 * Turns a failed server reply into one error value with a numeric code, a user-facing text and,
 * for two of its cases, the raw body. The factories try the JSON body first as a Cloudflare error,
 * then as a conversation detail error, and fall back to a plain status-code error. The constructor
 * derives the base class's fields from the variant, and the accessors read the variant again
 * later. The retry rules accept the plain status-code case alone, so the shape found in a body
 * also decides whether a request may be repeated.
 */
#include "nvk/APIError.h"

#include "nvk/APICoding.h"
#include "nvk/CustomLocalizedStringKey.h"
#include "nvk/Localized.h"
#include "nvk/ParsedErrorBody.h"
#include "nvk/URLResponse.h"

#include "nvk/JSON.h"
#include <unicode/utf8.h>

namespace nvk {

namespace {

constexpr std::int64_t kFailwhaleCode = 119;
constexpr std::int64_t kNotHTTPResponseCode = 418;

// The case numbers follow the order of the alternatives in Case. Reordering them makes std::get
// throw here and shifts the names in kCaseNames.
std::int64_t bridgedCode(const APIError::Case& value) {
    switch (value.index()) {
        case 0: return std::get<APIError::Code>(value).code;
        case 1: return kFailwhaleCode;
        case 2: return std::get<APIError::Cloudflare>(value).statusCode;
        case 3: return std::get<APIError::ConversationDetail>(value).statusCode;
        default: return kNotHTTPResponseCode;
    }
}

std::string statusText(int status, const std::optional<APIRequestID>& requestID) {
    const std::string id = requestID ? requestID->rawValue() : std::string();
    // Keys built by interpolation, as the texts are looked up in the
    // device-language table: the English text is the key itself.
    const auto statusValue = static_cast<long long>(status);
    // The tests run from 500 up, then 429, then everything else: 503 reads as a server problem,
    // 404 as a problem with the request.
    if (status >= 500) {
        return CustomLocalizedStringKey::interpolated("The server is having problems. Please try again later. (",
                                                      statusValue, ", ", id, ")")
            .localizedString();
    }
    if (status == 429) {
        return CustomLocalizedStringKey::interpolated("You've made too many requests. Please try again later. (429, ",
                                                      id, ")")
            .localizedString();
    }
    return CustomLocalizedStringKey::interpolated("There is a problem with your request. (", statusValue, ", ", id, ")")
        .localizedString();
}

std::string describe(const APIError::Case& value) {
    return std::visit(
        [](const auto& c) -> std::string {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, APIError::Code>) {
                return statusText(c.code, c.requestID);
            } else if constexpr (std::is_same_v<C, APIError::Failwhale>) {
                return Localized::Error::serverOverloaded();
            } else if constexpr (std::is_same_v<C, APIError::Cloudflare>) {
                return c.error.cfDetails + " (" + std::to_string(c.statusCode) + ", " +
                       (c.requestId ? c.requestId->rawValue() : std::string()) + ")";
            } else if constexpr (std::is_same_v<C, APIError::ConversationDetail>) {
                // A server can send an empty message; a user must still read something.
                if (auto description = c.error.errorDescription(); description && !description->empty()) {
                    return *description;
                }
                return statusText(c.statusCode, c.requestId);
            } else {
                return CustomLocalizedStringKey("The response is invalid. Please try again.").localizedString();
            }
        },
        value);
}

// Indexed by the variant's index, so the order must match the alternatives of Case.
constexpr std::string_view kCaseNames[] = {"code", "failwhale", "cloudflare", "conversationDetail",
                                           "notHTTPResponse"};

template <class T>
std::optional<T> decodedBody(const nlohmann::json& tree) {
    // A body of another shape is an expected outcome here, so the decoding error becomes an empty
    // result and the caller tries the next shape.
    try {
        return APICoding::decoder().decodeTree<T>(tree);
    } catch (const Error&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<APIRequestID> requestID(const HTTPURLResponse& response) {
    auto value = response.value(APIHTTPHeader::requestID);
    if (!value) return std::nullopt;
    return APIRequestID(std::move(*value));
}

std::string decodingUTF8Lossily(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(bytes.size());
    const auto length = static_cast<std::int32_t>(bytes.size());
    std::int32_t i = 0;
    while (i < length) {
        // U8_NEXT moves i past the sequence it reads, so the start is kept to copy the same bytes.
        // Ill-formed input gives a negative c and one replacement character: the bytes 41 FF 42
        // become A, U+FFFD, B.
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes.data(), i, length, c);
        if (c < 0) {
            text += "\xEF\xBF\xBD";
        } else {
            text.append(reinterpret_cast<const char*>(bytes.data()) + start, static_cast<std::size_t>(i - start));
        }
    }
    return text;
}

// The base class is initialised before value_, so all three reads of value happen before it is
// moved from.
APIError::APIError(Case value)
    : Error(std::string(errorDomain), bridgedCode(value), describe(value),
            ErrorUserInfo{{"type", std::string(kCaseNames[value.index()])}}),
      value_(std::move(value)) {}

APIError APIError::fromResponse(int statusCode, Bytes body, std::optional<APIRequestID> requestID, URL url,
                                std::optional<std::string> mimeType) {
    // The text must be made before body is moved into the case below.
    std::string response = decodingUTF8Lossily(body);
    return APIError(Code{statusCode, std::move(body), std::move(response), std::move(requestID), std::move(url),
                         std::move(mimeType)});
}

APIError APIError::fromFailedResponse(int statusCode, Bytes body, std::optional<APIRequestID> requestID, URL url,
                                      std::optional<std::string> mimeType) {
    const ParsedErrorBody parsed(body);
    return fromFailedResponse(statusCode, std::move(body), std::move(requestID), std::move(url), std::move(mimeType),
                              parsed);
}

APIError APIError::fromFailedResponse(int statusCode, Bytes body, std::optional<APIRequestID> requestID, URL url,
                                      std::optional<std::string> mimeType, const ParsedErrorBody& parsed) {
    // A body that is not JSON has no tree, so both typed attempts are skipped. The attempts read
    // the tree alone, which leaves body intact for whichever case is chosen.
    if (const auto* tree = parsed.tree()) {
        // Cloudflare wins if a body fits both shapes. This case does not keep the raw body, so
        // responseData() gives null for it.
        if (auto cloudflare = decodedBody<CloudflareError>(*tree)) {
            return APIError(Cloudflare{statusCode, std::move(*cloudflare), std::move(requestID), std::move(url)});
        }
        if (auto detail = decodedBody<ConversationDetailError>(*tree)) {
            return APIError(ConversationDetail{statusCode, std::move(*detail), std::move(body), std::move(requestID),
                                               std::move(url)});
        }
    }
    return fromResponse(statusCode, std::move(body), std::move(requestID), std::move(url), std::move(mimeType));
}

std::string_view APIError::caseName() const noexcept { return kCaseNames[value_.index()]; }

std::optional<int> APIError::statusCode() const {
    // These two cases carry the fixed codes 119 and 418, which are not the status of a reply. For
    // the other three, code() is the HTTP status.
    if (std::holds_alternative<Failwhale>(value_) || std::holds_alternative<NotHTTPResponse>(value_)) {
        return std::nullopt;
    }
    return static_cast<int>(code());
}

// The pointer refers to data inside this error and is valid only as long as the error lives
// unchanged.
const APIError::Bytes* APIError::responseData() const {
    if (const auto* c = std::get_if<Code>(&value_)) return &c->data;
    if (const auto* d = std::get_if<ConversationDetail>(&value_)) return &d->data;
    return nullptr;
}

bool APIError::isRetryable() const {
    const auto* c = std::get_if<Code>(&value_);
    // The range 400 to 499 is refused: 404 gives false, 500 gives true. Cloudflare and
    // conversation detail errors give false whatever their status.
    return c != nullptr && (c->code < 400 || c->code > 499);
}

// Repeating such a request could carry it out twice, so of the 5xx range only 502 and 503 pass;
// 500 and 504 do not.
bool APIError::isRetryableForNonIdempotentRequest() const {
    const auto* c = std::get_if<Code>(&value_);
    return c != nullptr && (c->code == 408 || c->code == 502 || c->code == 503);
}

std::string APIError::localizedDescription() const { return describe(value_); }

bool isTooManyRequests(const Error& error) {
    // The type check keeps out other errors whose code happens to be 429. Cloudflare and
    // conversation detail errors with that status count too.
    return dynamic_cast<const APIError*>(&error) != nullptr && error.code() == 429;
}

}  // namespace nvk
