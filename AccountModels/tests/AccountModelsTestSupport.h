#pragma once
// Shared by the account-model tests: the golden fixtures, the API and plain
// coders in one call each, and the kind of a decoding failure.

#include "nvk/APICoding.h"
#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"

#include "nvk/JSON.h"

#include <functional>
#include <string>
#include <string_view>

namespace nvk::test_support {

// The text of tests/fixtures/<name>.
std::string fixture(std::string_view name);

inline nlohmann::json parseJSON(std::string_view text) { return nlohmann::json::parse(text); }

template <class T>
T decodeAPI(std::string_view text) {
    return APICoding::decoder().decode<T>(text);
}
template <class T>
nlohmann::json encodeAPI(const T& value) {
    return APICoding::encoder().encodeTree(value);
}
template <class T>
T decodePlain(std::string_view text) {
    return JSONDecoder().decode<T>(text);
}
template <class T>
std::string encodePlain(const T& value) {
    return JSONEncoder().encode(value);
}

// "none" when body returns, else the DecodingError's kind ("keyNotFound",
// ...) or the description of another error.
std::string failureKind(const std::function<void()>& body);

}  // namespace nvk::test_support
