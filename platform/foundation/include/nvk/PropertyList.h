#pragma once
// A property-list value: dictionary (keys kept in document order), array,
// string, integer, real, Boolean, date or data. Plain value semantics;
// copies are deep.
//
// parse() reads XML ("<?xml ... <plist>") and binary ("bplist00") property
// lists and throws nvk::Error in NSCocoaErrorDomain, code 3840, for anything
// malformed: the XML is checked against the property-list grammar before it
// is converted, because the converter accepts truncated documents and keys
// without values. Containers nested more than 512 deep are refused in
// either format. A binary list shares objects by reference, which the value
// copies: one whose expanded value would hold more than 1,000,000 values
// (dictionary keys included) or more than 64 MiB of string and data bytes is
// refused the same way, before it is converted. xmlData() and binaryData()
// write the value back; they throw nvk::Error (NSCocoaErrorDomain 3851) for
// what could not be read back: a string holding NUL, containers nested more
// than 512 deep. Binary dates keep their microseconds on either side of
// 2001; XML dates are whole seconds.
//
// Accessors are typed and never convert: integer() of a string is empty,
// real() of an integer is empty. Integers are signed 64-bit.
//
// Cost: parsing and writing are linear in the size of the document (the
// binary writer writes every value once, without sharing);
// Dictionary::find is a linear scan (property lists are small).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nvk {

class PropertyList {
public:
    // Microsecond precision, like the binary format's double and the
    // converter's own date type.
    using Date = std::chrono::sys_time<std::chrono::microseconds>;
    using Data = std::vector<std::uint8_t>;
    using Array = std::vector<PropertyList>;

    class Dictionary {
    public:
        using Entry = std::pair<std::string, PropertyList>;

        Dictionary() = default;
        Dictionary(std::initializer_list<Entry> entries);

        // The value for key, or nullptr.
        const PropertyList* find(std::string_view key) const;
        PropertyList* find(std::string_view key);
        bool contains(std::string_view key) const { return find(key) != nullptr; }
        // Replaces the value in place when the key exists, else appends.
        void set(std::string key, PropertyList value);
        bool erase(std::string_view key);

        std::size_t size() const { return entries_.size(); }
        bool empty() const { return entries_.empty(); }
        auto begin() const { return entries_.begin(); }
        auto end() const { return entries_.end(); }

        // Defined once PropertyList is complete: comparing entries needs the
        // whole value type, which is still incomplete inside its own class.
        friend bool operator==(const Dictionary&, const Dictionary&);

    private:
        std::vector<Entry> entries_;
    };

    enum class Format { xml, binary };

    using Storage = std::variant<Dictionary, Array, std::string, std::int64_t, double, bool, Date, Data>;

    PropertyList() : storage_(Dictionary{}) {}
    PropertyList(Dictionary v) : storage_(std::move(v)) {}
    PropertyList(Array v) : storage_(std::move(v)) {}
    PropertyList(std::string v) : storage_(std::move(v)) {}
    PropertyList(const char* v) : storage_(std::string(v)) {}
    PropertyList(std::int64_t v) : storage_(v) {}
    PropertyList(int v) : storage_(std::int64_t{v}) {}
    PropertyList(double v) : storage_(v) {}
    PropertyList(bool v) : storage_(v) {}
    PropertyList(Date v) : storage_(v) {}
    PropertyList(Data v) : storage_(std::move(v)) {}

    static PropertyList parse(std::string_view bytes);
    // The format parse() would read bytes as, or none.
    static std::optional<Format> detectFormat(std::string_view bytes);

    std::string xmlData() const;
    std::string binaryData() const;
    std::string data(Format format) const { return format == Format::xml ? xmlData() : binaryData(); }

    const Storage& storage() const { return storage_; }

    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&storage_); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&storage_); }
    const Array* array() const { return std::get_if<Array>(&storage_); }
    const std::string* string() const { return std::get_if<std::string>(&storage_); }
    const Data* data() const { return std::get_if<Data>(&storage_); }
    std::optional<std::int64_t> integer() const;
    std::optional<double> real() const;
    std::optional<bool> boolean() const;
    std::optional<Date> date() const;

    // For a dictionary: the value under key, or nullptr (also when this is
    // not a dictionary).
    const PropertyList* find(std::string_view key) const;
    // For a dictionary: the string under key when it is a string.
    std::optional<std::string> stringForKey(std::string_view key) const;

    friend bool operator==(const PropertyList&, const PropertyList&) = default;

private:
    Storage storage_;
};

inline bool operator==(const PropertyList::Dictionary& a, const PropertyList::Dictionary& b) {
    return a.entries_ == b.entries_;
}

}  // namespace nvk
