#pragma once
// How an item identifier becomes a file name and back
// (`FilenameStringConvertible`): a FilenameStringConvertible<T>
// specialisation with filenameValue(value) and fromFilenameValue(text),
// which throws when the text is no value. Built in: std::string (itself),
// UUID (its upper-case text form; other text throws
// OptionalUnwrapFailedError) and Tagged<Tag, Raw> (through the raw value).

#include "nvk/OptionalHelpers.h"
#include "nvk/Tagged.h"
#include "nvk/UUID.h"

#include <concepts>
#include <string>

namespace nvk {

template <class T>
struct FilenameStringConvertible;

template <class T>
concept FilenameConvertible = requires(const T& value, const std::string& text) {
    { FilenameStringConvertible<T>::filenameValue(value) } -> std::convertible_to<std::string>;
    { FilenameStringConvertible<T>::fromFilenameValue(text) } -> std::same_as<T>;
};

template <>
struct FilenameStringConvertible<std::string> {
    static const std::string& filenameValue(const std::string& value) { return value; }
    static std::string fromFilenameValue(const std::string& text) { return text; }
};

template <>
struct FilenameStringConvertible<UUID> {
    static std::string filenameValue(const UUID& value) { return value.uuidString(); }
    static UUID fromFilenameValue(const std::string& text) {
        if (auto uuid = UUID::fromString(text)) return *uuid;
        raise(OptionalUnwrapFailedError{"ObjectLoader/FilenameStringConvertible", 35, "init(fromFilenameValue:)"});
    }
};

template <class Tag, class Raw>
    requires FilenameConvertible<Raw>
struct FilenameStringConvertible<Tagged<Tag, Raw>> {
    static std::string filenameValue(const Tagged<Tag, Raw>& value) {
        return FilenameStringConvertible<Raw>::filenameValue(value.rawValue());
    }
    static Tagged<Tag, Raw> fromFilenameValue(const std::string& text) {
        return Tagged<Tag, Raw>(FilenameStringConvertible<Raw>::fromFilenameValue(text));
    }
};

}  // namespace nvk
