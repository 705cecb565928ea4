#pragma once
// Raw-value tables of the account models' enumerations: one array of
// (case, raw value) pairs per enumeration, looked up in both directions.

#include <array>
#include <optional>
#include <string_view>
#include <utility>

namespace nvk::account_models {

template <class E, std::size_t N>
using RawValueTable = std::array<std::pair<E, std::string_view>, N>;

template <class E, std::size_t N>
std::string_view rawValueIn(const RawValueTable<E, N>& table, E value) {
    for (const auto& [known, raw] : table) {
        if (known == value) return raw;
    }
    return {};
}

template <class E, std::size_t N>
std::optional<E> caseIn(const RawValueTable<E, N>& table, std::string_view raw) {
    for (const auto& [known, text] : table) {
        if (text == raw) return known;
    }
    return std::nullopt;
}

}  // namespace nvk::account_models
