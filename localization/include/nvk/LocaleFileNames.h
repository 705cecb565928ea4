#pragma once
// Which string-table file serves which locale. The table maps 151
// lower-case, "-"-separated identifiers to 64 case-exact file names; the
// file name is also the locale identifier of the loaded table.
//
// localeFileName() is pure and may be called from any thread. Cost: at most
// one hash lookup per "-"-separated part of the identifier, over a map
// built once per process.

#include "nvk/Locale.h"

#include <span>
#include <string>
#include <string_view>

namespace nvk {

struct LocaleFileNameRow {
    std::string_view identifier;
    std::string_view fileName;
};

// The fixed table, in no meaningful order.
std::span<const LocaleFileNameRow> localeFileNames();

// Whether identifier is a plain language tag: not empty, and only ASCII
// letters, digits, "-" and "_". Nothing else may become part of a path.
bool isPlainLanguageTag(std::string_view identifier);

// The table's file name for the locale: the identifier with "_" read as
// "-" and lower-cased, then its ever shorter "-"-prefixes; else the
// canonical language identifier of the locale. The empty text (which names
// no table) for an identifier that is not a plain language tag, such as
// one holding "/", "." or NUL.
std::string localeFileName(const Locale& locale);

}  // namespace nvk
