#pragma once
// The catalogue's own description of its accessors: one row per accessor,
// in declaration order, generated with the accessors from the same table.
// Tools and tests read it; the accessors do not.

#include <span>
#include <string_view>

namespace nvk::Localized {

enum class LocaleMode {
    deviceLanguage,  // the device-language table
    currentLocale,   // Locale::current(), read at each call
    givenLocale,     // a locale argument
    none,            // no lookup
};

struct CatalogueRow {
    std::string_view group;         // empty for top-level accessors
    std::string_view member;        // with its parameter names, "tabs(count)"
    std::string_view key;           // the (first) key looked up; empty when none
    std::string_view defaultValue;  // the English default of that key
    LocaleMode localeMode;
};

std::span<const CatalogueRow> catalogueRows();

}  // namespace nvk::Localized
