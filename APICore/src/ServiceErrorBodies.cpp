/*
 * Decodes and describes three kinds of JSON error body: a Cloudflare error, an API error with its
 * content under "error", and a refusal by country. A missing required field makes a decode throw,
 * which is how callers that try several shapes learn that one does not fit. The API error can also
 * be drawn from an existing error, where failure gives an empty result instead.
 */
#include "nvk/APICoding.h"
#include "nvk/APIError.h"
#include "nvk/CloudFlareGeoIpError.h"
#include "nvk/CloudflareError.h"
#include "nvk/NorvIKAPIError.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace nvk {

namespace {

// Characters as the platform counts them: extended grapheme clusters.
std::int64_t characterCount(const std::string& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> characters(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    const auto unicode = icu::UnicodeString::fromUTF8(text);
    // Without an iterator the count falls back to code points, which can be higher: an e followed
    // by a combining accent is one cluster but two code points.
    if (U_FAILURE(status) || !characters) return unicode.countChar32();
    // The iterator works on this string without owning it, so unicode must stay alive and
    // unchanged through the loop.
    characters->setText(unicode);
    std::int64_t count = 0;
    while (characters->next() != icu::BreakIterator::DONE) ++count;
    return count;
}

}  // namespace

// MARK: CloudflareError

CloudflareError CloudflareError::decode(Decoder& decoder) {
    const auto c = decoder.container();
    // The one required field; its presence is what makes APIError take a body for a Cloudflare
    // error.
    auto details = c.decode<std::string>("cfDetails");
    return {std::move(details), c.decodeIfPresent<std::string>("type")};
}

void CloudflareError::encode(Encoder& encoder) const {
    const auto c = encoder.container();
    c.encode("cfDetails", cfDetails);
    c.encodeIfPresent("type", type);
}

std::string CloudflareError::errorDescription() const {
    if (!type) return cfDetails;
    return cfDetails + " (" + *type + ")";
}

// MARK: NorvIKAPIError

NorvIKAPIError::ErrorContent NorvIKAPIError::ErrorContent::decode(Decoder& decoder) {
    const auto c = decoder.container();
    ErrorContent content{c.decode<std::string>("message"), {}, {}, {}};
    content.type = c.decodeIfPresent<std::string>("type");
    content.param = c.decodeIfPresent<std::string>("param");
    content.code = c.decodeIfPresent<std::string>("code");
    return content;
}

NorvIKAPIError NorvIKAPIError::decode(Decoder& decoder) {
    return {decoder.container().decode<ErrorContent>("error")};
}

NorvIKAPIError NorvIKAPIError::decode(std::span<const std::uint8_t> body) {
    return APICoding::decoder().decode<NorvIKAPIError>(
        std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

std::optional<NorvIKAPIError> NorvIKAPIError::fromAPIError(const APIError& apiError) {
    const auto* code = std::get_if<APIError::Code>(&apiError.value());
    // Only the plain status-code case is examined. A conversation detail error keeps its body too,
    // but gives an empty result here.
    if (code == nullptr) return std::nullopt;
    try {
        return decode(code->data);
    } catch (const Error&) {
        return std::nullopt;
    }
}

std::optional<NorvIKAPIError> NorvIKAPIError::fromError(const Error& error) {
    const auto* apiError = dynamic_cast<const APIError*>(&error);
    if (apiError == nullptr) return std::nullopt;
    return fromAPIError(*apiError);
}

std::string NorvIKAPIError::errorDescription() const {
    std::string joined;
    for (const auto* member : {&error.type, &error.param, &error.code}) {
        // Missing and empty members are both skipped, so no stray commas appear: message "Bad",
        // type "a", no param and code "b" give "Bad (a, b)".
        if (!*member || (*member)->empty()) continue;
        if (!joined.empty()) joined += ", ";
        joined += **member;
    }
    if (joined.empty()) return error.message;
    return error.message + " (" + joined + ")";
}

std::int64_t NorvIKAPIError::errorCode() const {
    // The number is the length of the code's text, not its meaning: "abc" gives 3, and so does any
    // other code of three characters. The type counts only when there is no code, and 1 stands in
    // when both are missing.
    if (error.code) return characterCount(*error.code);
    if (error.type) return characterCount(*error.type);
    return 1;
}

std::string NorvIKAPIError::fieldsDescription() const {
    std::string text;
    const std::pair<const char*, const std::optional<std::string>*> members[] = {
        {"type=", &error.type}, {"param=", &error.param}, {"code=", &error.code}};
    for (const auto& [label, value] : members) {
        // Unlike errorDescription(), this keeps empty values: type "a", no param and an empty code
        // give "type=a,code=".
        if (!*value) continue;
        if (!text.empty()) text += ',';
        text += label;
        text += **value;
    }
    return text;
}

// MARK: CloudFlareGeoIpError

CloudFlareErrorType CodingTraits<CloudFlareErrorType>::decode(Decoder& decoder) {
    const auto container = decoder.singleValueContainer();
    const auto raw = container.decodeString();
    if (raw == "unsupported_country_region_territory") return CloudFlareErrorType::unsupportedCountry;
    // Any other code makes the whole refusal fail to decode, so classifyErrorType logs it and
    // reports a 403 as other.
    throw DecodingError::dataCorrupted(
        {container.codingPath(), "Cannot initialize CloudFlareErrorType from invalid String value " + raw, nullptr});
}

CloudFlareGeoIpErrorDetail CloudFlareGeoIpErrorDetail::decode(Decoder& decoder) {
    const auto c = decoder.container();
    auto message = c.decodeIfPresent<std::string>("message");
    return {std::move(message), c.decode<CloudFlareErrorType>("code")};
}

CloudFlareGeoIpError CloudFlareGeoIpError::decode(Decoder& decoder) {
    return {decoder.container().decode<CloudFlareGeoIpErrorDetail>("error")};
}

}  // namespace nvk
