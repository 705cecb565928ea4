#include "nvk/PropertyList.h"
#include "nvk/PropertyListData.h"

#include "BinaryPropertyListGraph.h"
#include "BinaryPropertyListWriter.h"
#include "PropertyListXMLGrammar.h"
#include "XMLPropertyListWriter.h"
#include "nvk/Error.h"

#include <glib.h>
#include <plist/plist.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

namespace nvk {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr std::int64_t kReferenceDateOffset = 978307200;
constexpr std::int64_t kReadCorruptError = 3840;

// What a binary list may expand to (see the header): far above any bundle's
// Info.plist or the disk-image tool's output, far below what would take the
// machine's memory.
constexpr detail::BinaryPropertyListLimits kBinaryLimits{
    .values = 1'000'000, .payloadBytes = 64u << 20, .depth = 512};

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistNode = std::unique_ptr<void, PlistFree>;

struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using MallocPtr = std::unique_ptr<T, MallocFree>;

[[noreturn]] void corrupt(const std::string& problem) {
    throw Error(std::string(kCocoaErrorDomain), kReadCorruptError,
                "The data couldn't be read because it isn't in the correct format: " + problem);
}

// Text must be valid UTF-8: a binary list's one-byte strings may hold any
// byte, and such a string could be neither written as XML nor used as text.
std::string validText(const char* text, std::size_t length) {
    if (!g_utf8_validate_len(text, length, nullptr)) corrupt("string is not valid UTF-8");
    return std::string(text, length);
}

std::uint64_t readBigEndian(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<std::uint8_t>(bytes[at + i]);
    return value;
}

// The converter asserts, and so aborts the process, when a dictionary key of
// a binary list holds NUL, and no text of the value type may hold NUL (the
// writers refuse it). So every string object of the object table is checked
// before the converter sees the document. A table that does not hold
// together is left to the converter, which rejects it.
bool binaryStringHoldsNUL(std::string_view bytes) {
    constexpr std::size_t kHeader = 8, kTrailer = 32;
    if (bytes.size() < kHeader + kTrailer) return false;
    const std::size_t trailer = bytes.size() - kTrailer;
    const std::size_t offsetWidth = static_cast<std::uint8_t>(bytes[trailer + 6]);
    const std::uint64_t objectCount = readBigEndian(bytes, trailer + 8, 8);
    const std::uint64_t tableOffset = readBigEndian(bytes, trailer + 24, 8);
    if (offsetWidth < 1 || offsetWidth > 8 || tableOffset > trailer ||
        objectCount > (trailer - tableOffset) / offsetWidth) {
        return false;
    }
    for (std::uint64_t i = 0; i < objectCount; ++i) {
        const std::uint64_t offset = readBigEndian(bytes, tableOffset + i * offsetWidth, offsetWidth);
        if (offset >= trailer) continue;
        const auto marker = static_cast<std::uint8_t>(bytes[offset]);
        const unsigned type = marker >> 4;
        if (type != 0x5 && type != 0x6 && type != 0x7) continue;  // ASCII, UTF-16, UTF-8
        std::uint64_t count = marker & 0xF;
        std::size_t at = offset + 1;
        if (count == 0xF) {  // the count follows as an integer object
            if (at >= trailer) continue;
            const auto countMarker = static_cast<std::uint8_t>(bytes[at]);
            const std::size_t width = std::size_t{1} << (countMarker & 0x3);
            if ((countMarker >> 4) != 0x1 || at + 1 + width > trailer) continue;
            count = readBigEndian(bytes, at + 1, width);
            at += 1 + width;
        }
        const std::size_t unit = type == 0x6 ? 2 : 1;
        if (count > (trailer - at) / unit) continue;
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t start = at + k * unit;
            if (bytes[start] == 0 && (unit == 1 || bytes[start + 1] == 0)) return true;
        }
    }
    return false;
}

// The converter hands a date out as whole seconds cut toward zero and an
// unsigned fraction, which loses the sign of a date less than a second
// before 2001 and shifts every earlier one by the fraction. Its binary
// writer keeps the double exactly, so the date is read back from that.
PropertyList date(double sinceReference) {
    // Far beyond any calendar date, and within the microsecond clock.
    constexpr double kLimit = 1e12;
    if (!std::isfinite(sinceReference) || std::fabs(sinceReference) > kLimit) corrupt("date out of range");
    double whole = std::floor(sinceReference);
    auto micros = std::llround((sinceReference - whole) * 1e6);
    if (micros == 1'000'000) {
        whole += 1;
        micros = 0;
    }
    return PropertyList::Date(std::chrono::seconds(static_cast<std::int64_t>(whole) + kReferenceDateOffset) +
                              std::chrono::microseconds(micros));
}

PropertyList dateValue(plist_t node) {
    char* raw = nullptr;
    std::uint32_t length = 0;
    plist_to_bin(node, &raw, &length);
    std::unique_ptr<char, void (*)(char*)> written(raw, &plist_to_bin_free);
    // "bplist00", then the date object: marker 0x33 and a big-endian double.
    constexpr std::size_t kObject = 8;
    if (!written || length < kObject + 9 || static_cast<std::uint8_t>(raw[kObject]) != 0x33) corrupt("unreadable date");
    return date(std::bit_cast<double>(readBigEndian(std::string_view(raw, length), kObject + 1, 8)));
}

PropertyList fromNode(plist_t node) {
    if (!node) corrupt("missing value");
    switch (plist_get_node_type(node)) {
        case PLIST_DICT: {
            PropertyList::Dictionary dict;
            plist_dict_iter rawIter = nullptr;
            plist_dict_new_iter(node, &rawIter);
            MallocPtr<void> iter(rawIter);
            for (;;) {
                char* rawKey = nullptr;
                plist_t value = nullptr;
                plist_dict_next_item(node, iter.get(), &rawKey, &value);
                MallocPtr<char> key(rawKey);
                if (!key && !value) break;
                if (!key || !value) corrupt("dictionary entry without key or value");
                dict.set(validText(key.get(), std::strlen(key.get())), fromNode(value));
            }
            return dict;
        }
        case PLIST_ARRAY: {
            // The iterator walks the list; indexed access would walk it
            // again from the start for every element.
            PropertyList::Array array;
            array.reserve(plist_array_get_size(node));
            plist_array_iter rawIter = nullptr;
            plist_array_new_iter(node, &rawIter);
            MallocPtr<void> iter(rawIter);
            for (;;) {
                plist_t item = nullptr;
                plist_array_next_item(node, iter.get(), &item);
                if (!item) break;
                array.push_back(fromNode(item));
            }
            return array;
        }
        case PLIST_STRING: {
            std::uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            return validText(text ? text : "", text ? length : 0);
        }
        case PLIST_UINT: {
            std::uint64_t value = 0;
            plist_get_uint_val(node, &value);
            return static_cast<std::int64_t>(value);
        }
        case PLIST_REAL: {
            double value = 0;
            plist_get_real_val(node, &value);
            return value;
        }
        case PLIST_BOOLEAN: {
            std::uint8_t value = 0;
            plist_get_bool_val(node, &value);
            return value != 0;
        }
        case PLIST_DATE: return dateValue(node);
        case PLIST_DATA: {
            char* raw = nullptr;
            std::uint64_t length = 0;
            plist_get_data_val(node, &raw, &length);
            MallocPtr<char> bytes(raw);
            auto* begin = reinterpret_cast<const std::uint8_t*>(bytes.get());
            return PropertyList::Data(begin, begin + (bytes ? length : 0));
        }
        case PLIST_KEY:
        case PLIST_UID:
        case PLIST_NONE:
            break;
    }
    corrupt("unsupported value type");
}

std::string_view withoutBOM(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return bytes;
}

}  // namespace

PropertyList::Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    for (const auto& [k, v] : entries) set(k, v);
}

const PropertyList* PropertyList::Dictionary::find(std::string_view key) const {
    for (const auto& entry : entries_) {
        if (entry.first == key) return &entry.second;
    }
    return nullptr;
}

PropertyList* PropertyList::Dictionary::find(std::string_view key) {
    return const_cast<PropertyList*>(std::as_const(*this).find(key));
}

void PropertyList::Dictionary::set(std::string key, PropertyList value) {
    if (auto* existing = find(key)) {
        *existing = std::move(value);
    } else {
        entries_.emplace_back(std::move(key), std::move(value));
    }
}

bool PropertyList::Dictionary::erase(std::string_view key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (it->first == key) {
            entries_.erase(it);
            return true;
        }
    }
    return false;
}

std::optional<PropertyList::Format> PropertyList::detectFormat(std::string_view bytes) {
    if (bytes.substr(0, 8) == "bplist00") return Format::binary;
    std::string_view text = withoutBOM(bytes);
    auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && text[first] == '<') return Format::xml;
    return std::nullopt;
}

PropertyList PropertyList::parse(std::string_view bytes) {
    if (bytes.size() >= std::numeric_limits<std::uint32_t>::max()) corrupt("too large");
    auto format = detectFormat(bytes);
    if (!format) corrupt("neither XML nor binary property list");
    plist_t raw = nullptr;
    if (*format == Format::xml) {
        std::string_view text = withoutBOM(bytes);
        if (auto problem = detail::checkPropertyListXML(text, kBinaryLimits.depth); !problem.empty()) corrupt(problem);
        plist_from_xml(text.data(), static_cast<std::uint32_t>(text.size()), &raw);
    } else {
        if (auto problem = detail::checkBinaryPropertyListSize(bytes, kBinaryLimits); !problem.empty()) {
            corrupt(problem);
        }
        if (binaryStringHoldsNUL(bytes)) corrupt("string holding NUL");
        plist_from_bin(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
    }
    PlistNode root(raw);
    if (!root) corrupt("unreadable property list");
    return fromNode(root.get());
}

std::string PropertyList::xmlData() const {
    std::string bytes;
    writePropertyListData(*this, Format::xml, bytes);
    return bytes;
}

std::string PropertyList::binaryData() const {
    std::string bytes;
    writePropertyListData(*this, Format::binary, bytes);
    return bytes;
}

void writePropertyListData(const PropertyList& list, PropertyList::Format format, std::string& bytes) {
    if (format == PropertyList::Format::binary) {
        detail::writeBinaryPropertyList(list, kBinaryLimits.depth, bytes);
        return;
    }
    detail::writeXMLPropertyList(list, kBinaryLimits.depth, bytes);
}

std::optional<std::int64_t> PropertyList::integer() const {
    if (auto* v = std::get_if<std::int64_t>(&storage_)) return *v;
    return std::nullopt;
}

std::optional<double> PropertyList::real() const {
    if (auto* v = std::get_if<double>(&storage_)) return *v;
    return std::nullopt;
}

std::optional<bool> PropertyList::boolean() const {
    if (auto* v = std::get_if<bool>(&storage_)) return *v;
    return std::nullopt;
}

std::optional<PropertyList::Date> PropertyList::date() const {
    if (auto* v = std::get_if<Date>(&storage_)) return *v;
    return std::nullopt;
}

const PropertyList* PropertyList::find(std::string_view key) const {
    auto* dict = dictionary();
    return dict ? dict->find(key) : nullptr;
}

std::optional<std::string> PropertyList::stringForKey(std::string_view key) const {
    auto* value = find(key);
    auto* s = value ? value->string() : nullptr;
    if (!s) return std::nullopt;
    return *s;
}

}  // namespace nvk
