/*
 * Serialises a PropertyList tree in two passes. objectTable flattens the tree into a vector whose
 * index is the object number, then writeBinaryPropertyList encodes the entries in that order,
 * noting where each one starts, and closes with the offset table and trailer. The append helpers
 * only add to the end of the string, so its size is the offset of whatever comes next. The table
 * borrows pointers into the tree, which must stay unchanged until the call returns.
 */
#include "BinaryPropertyListWriter.h"

#include "nvk/Error.h"

#include <glib.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace nvk::detail {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr std::int64_t kReferenceDateOffset = 978307200;
constexpr std::int64_t kWriteInvalidError = 3851;

// Being noreturn, it lets callers use it as a guard with no return after it.
[[noreturn]] void invalid(const std::string& problem) {
    throw Error(std::string(kCocoaErrorDomain), kWriteInvalidError, "Property list could not be written: " + problem);
}

// Keeps only the low width bytes, so the caller must choose a width that holds the value.
void appendBigEndian(std::string& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The result must be a power of two, since appendInteger stores its exponent in the marker.
std::size_t widthFor(std::uint64_t value) {
    if (value <= 0xFF) return 1;
    if (value <= 0xFFFF) return 2;
    if (value <= 0xFFFFFFFFu) return 4;
    return 8;
}

// An integer object: 1, 2 or 4 bytes unsigned, 8 bytes two's complement.
void appendInteger(std::string& out, std::int64_t value) {
    // Shorter forms are read as unsigned: -1 in one byte would come back as 255.
    const std::size_t width = value < 0 ? 8 : widthFor(static_cast<std::uint64_t>(value));
    // The low nibble is the base-two logarithm of the width: 300 needs two bytes and becomes 11 01
    // 2C.
    out += static_cast<char>(0x10 | std::countr_zero(width));
    appendBigEndian(out, static_cast<std::uint64_t>(value), width);
}

// A marker whose low nibble holds the count, or 0xF and the count as an
// integer object after it.
void appendMarker(std::string& out, unsigned type, std::uint64_t count) {
    // 14 ASCII characters give the single marker 5E, while 15 give 5F 10 0F.
    if (count < 0xF) {
        out += static_cast<char>((type << 4) | count);
        return;
    }
    out += static_cast<char>((type << 4) | 0xF);
    appendInteger(out, static_cast<std::int64_t>(count));
}

void appendDouble(std::string& out, unsigned marker, double value) {
    out += static_cast<char>(marker);
    appendBigEndian(out, std::bit_cast<std::uint64_t>(value), 8);
}

void appendString(std::string& out, const std::string& text) {
    if (text.find('\0') != std::string::npos) invalid("a string holds NUL");
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Here the count equals the byte count. An empty string also takes this branch and is just the
    // marker 50.
    if (ascii) {
        appendMarker(out, 0x5, text.size());
        out += text;
        return;
    }
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) invalid("a string is not valid UTF-8");
    glong units = 0;
    std::unique_ptr<gunichar2, decltype(&g_free)> utf16(
        g_utf8_to_utf16(text.data(), static_cast<glong>(text.size()), nullptr, &units, nullptr), &g_free);
    if (!utf16) invalid("a string is not valid UTF-8");
    // The count is in UTF-16 units, not bytes or characters: one character beyond U+FFFF counts as
    // 2 and takes four bytes.
    appendMarker(out, 0x6, static_cast<std::uint64_t>(units));
    for (glong i = 0; i < units; ++i) appendBigEndian(out, utf16.get()[i], 2);
}

// Whole seconds and the fraction apart, so that the double holds the
// microseconds as exactly as it can on either side of 2001.
double referenceSeconds(const PropertyList::Date& date) {
    const std::int64_t micros = date.time_since_epoch().count() - kReferenceDateOffset * 1'000'000;
    std::int64_t seconds = micros / 1'000'000;
    std::int64_t fraction = micros % 1'000'000;
    // Division truncates toward zero, so a negative remainder borrows a second: -250,000
    // microseconds become -1 second plus 750,000, which sums to -0.25.
    if (fraction < 0) {
        fraction += 1'000'000;
        seconds -= 1;
    }
    return static_cast<double>(seconds) + static_cast<double>(fraction) / 1e6;
}

// One entry of the object table, with exactly one of value and key set. firstChild has meaning
// only for containers.
struct Object {
    const PropertyList* value = nullptr;  // else a dictionary key
    const std::string* key = nullptr;
    std::uint64_t firstChild = 0;
    std::uint32_t depth = 0;  // containers holding this one, itself included
};

// Objects in breadth-first order: a container's children (a dictionary's
// keys, then its values) take consecutive indices, so it refers to them by
// the first one.
std::vector<Object> objectTable(const PropertyList& root, std::uint32_t maxDepth) {
    std::vector<Object> objects;
    objects.push_back(Object{&root, nullptr, 0, 0});
    // The vector is its own work queue: it grows during the scan, so size() is read anew each time
    // and entries are reached by index, because push_back may move them.
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (objects[i].key) continue;
        const PropertyList& value = *objects[i].value;
        const auto* array = value.array();
        const auto* dictionary = value.dictionary();
        if (!array && !dictionary) continue;
        // A root container has depth 1, so a maxDepth of 1 allows it scalars but no container
        // inside.
        const std::uint32_t depth = objects[i].depth + 1;
        if (depth > maxDepth) invalid("containers nested too deeply");
        objects[i].depth = depth;
        // Must be taken before the children are pushed. A root dictionary of two entries gets 1,
        // with its keys at 1 and 2 and its values at 3 and 4.
        objects[i].firstChild = objects.size();
        if (array) {
            for (const auto& element : *array) objects.push_back(Object{&element, nullptr, 0, depth});
        } else {
            for (const auto& entry : *dictionary) objects.push_back(Object{nullptr, &entry.first, 0, depth});
            // A second walk over the unchanged dictionary gives the same order, which pairs the
            // n-th value with the n-th key.
            for (const auto& entry : *dictionary) objects.push_back(Object{&entry.second, nullptr, 0, depth});
        }
    }
    return objects;
}

}  // namespace

// Replaces the content of out. Excess depth throws before out is touched, but a bad string throws
// with out partly written.
void writeBinaryPropertyList(const PropertyList& root, std::uint32_t maxDepth, std::string& out) {
    const std::vector<Object> objects = objectTable(root, maxDepth);
    // Sized for the highest index, not the count: 256 objects still fit one-byte references. The
    // root is in the table, so the subtraction cannot wrap.
    const std::size_t referenceWidth = widthFor(objects.size() - 1);
    const auto appendReferences = [&](std::uint64_t first, std::uint64_t count) {
        for (std::uint64_t i = 0; i < count; ++i) appendBigEndian(out, first + i, referenceWidth);
    };

    out.assign("bplist00");
    std::vector<std::uint64_t> offsets;
    offsets.reserve(objects.size());
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        if (object.key) {
            appendString(out, *object.key);
            continue;
        }
        const auto& storage = object.value->storage();
        if (const auto* array = std::get_if<PropertyList::Array>(&storage)) {
            appendMarker(out, 0xA, array->size());
            appendReferences(object.firstChild, array->size());
        } else if (const auto* dictionary = std::get_if<PropertyList::Dictionary>(&storage)) {
            appendMarker(out, 0xD, dictionary->size());
            // The marker counts pairs, but two references follow for each: first those of the
            // keys, then those of the values.
            appendReferences(object.firstChild, 2 * dictionary->size());
        } else if (const auto* text = std::get_if<std::string>(&storage)) {
            appendString(out, *text);
        } else if (const auto* integer = std::get_if<std::int64_t>(&storage)) {
            appendInteger(out, *integer);
        } else if (const auto* real = std::get_if<double>(&storage)) {
            appendDouble(out, 0x23, *real);
        } else if (const auto* boolean = std::get_if<bool>(&storage)) {
            out += static_cast<char>(*boolean ? 0x09 : 0x08);
        } else if (const auto* date = std::get_if<PropertyList::Date>(&storage)) {
            appendDouble(out, 0x33, referenceSeconds(*date));
        } else if (const auto* data = std::get_if<PropertyList::Data>(&storage)) {
            appendMarker(out, 0x4, data->size());
            out.append(reinterpret_cast<const char*>(data->data()), data->size());
        }
    }

    // An empty array as root is the one byte A0 at offset 8, so the table starts at 9 and holds
    // the single byte 08.
    const std::uint64_t tableOffset = out.size();
    // Every object starts before the table, so a width that holds the table's offset holds all the
    // others.
    const std::size_t offsetWidth = widthFor(tableOffset);
    for (const auto offset : offsets) appendBigEndian(out, offset, offsetWidth);
    // The trailer is 32 bytes, 6 + 1 + 1 + 3 * 8, and must come last, because readers find it by
    // counting back from the end.
    out.append(6, '\0');
    out += static_cast<char>(offsetWidth);
    out += static_cast<char>(referenceWidth);
    appendBigEndian(out, objects.size(), 8);
    appendBigEndian(out, 0, 8);  // the root is the first object
    appendBigEndian(out, tableOffset, 8);
}

}  // namespace nvk::detail
