/*
 * Builds a nlohmann tree in the caller's root from a parser's events. Value events go through put,
 * which stores the value as the root, as the next array element or in the member chosen by the
 * last key. Start events push the stored container on open_ and end events pop it, so the events
 * must nest properly and each member's key must precede its value.
 */
#include "JSONTreeBuilder.h"

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>

namespace nvk::detail {

namespace {

bool isASCII(const std::string& text) {
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// NFC: canonically equivalent texts have the same one. The lexer has
// already refused malformed UTF-8.
std::string canonicalForm(const std::string& text) {
    // If ICU fails, the text itself is returned, so such a key equals just its own exact bytes.
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return text;
    std::string normalized;
    icu::StringByteSink<std::string> sink(&normalized, static_cast<std::int32_t>(text.size()));
    nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink, nullptr,
                       status);
    return U_SUCCESS(status) ? normalized : text;
}

}  // namespace

// Returns the value's place in the tree. For a container that pointer stays good while it is open,
// because its parent array grows again only after it is closed.
nlohmann::json* JSONTreeBuilder::put(nlohmann::json value) {
    if (open_.empty()) {
        root_ = std::move(value);
        return &root_;
    }
    nlohmann::json& container = *open_.back().value;
    if (container.is_array()) {
        auto& elements = container.get_ref<nlohmann::json::array_t&>();
        elements.push_back(std::move(value));
        return &elements.back();
    }
    *member_ = std::move(value);
    return member_;
}

bool JSONTreeBuilder::null() {
    put(nullptr);
    return true;
}

bool JSONTreeBuilder::boolean(bool value) {
    put(value);
    return true;
}

bool JSONTreeBuilder::number_integer(std::int64_t value) {
    put(value);
    return true;
}

bool JSONTreeBuilder::number_unsigned(std::uint64_t value) {
    put(value);
    return true;
}

bool JSONTreeBuilder::number_float(double value, const std::string& /*text*/) {
    put(value);
    return true;
}

bool JSONTreeBuilder::string(std::string& value) {
    put(std::move(value));
    return true;
}

bool JSONTreeBuilder::binary(nlohmann::json::binary_t& value) {
    put(nlohmann::json::binary(std::move(value)));
    return true;
}

bool JSONTreeBuilder::start_object(std::size_t /*count*/) {
    // put runs before the push, so it still sees the parent as the innermost container.
    open_.push_back({put(nlohmann::json::object()), nullptr});
    return true;
}

bool JSONTreeBuilder::key(std::string& key) {
    Container& object = open_.back();
    auto& members = object.value->get_ref<nlohmann::json::object_t&>();
    // ASCII keys can only equal a non-ASCII one (U+212A KELVIN SIGN is K).
    if (!object.spellings && isASCII(key)) {
        // Finds a repeated key's member or makes a null one; put then overwrites its value.
        member_ = &members[key];
        return true;
    }
    if (!object.spellings) {
        object.spellings = std::make_unique<std::map<std::string, std::string, std::less<>>>();
        // Members so far have ASCII keys, each its own canonical form.
        for (const auto& [existing, value] : members) object.spellings->emplace(existing, existing);
    }
    // An existing entry is kept, and with it the first spelling: after "K", a KELVIN SIGN key
    // normalizes to "K" and reuses that member.
    const auto spelling = object.spellings->try_emplace(isASCII(key) ? key : canonicalForm(key), key).first;
    member_ = &members[spelling->second];
    return true;
}

bool JSONTreeBuilder::end_object() {
    open_.pop_back();
    return true;
}

bool JSONTreeBuilder::start_array(std::size_t /*count*/) {
    open_.push_back({put(nlohmann::json::array()), nullptr});
    return true;
}

bool JSONTreeBuilder::end_array() {
    open_.pop_back();
    return true;
}

}  // namespace nvk::detail
