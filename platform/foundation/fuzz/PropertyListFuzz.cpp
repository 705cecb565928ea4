// Fuzz target for the property-list reader, which parses the downloaded
// bundle's Info.plist and the disk-image tool's output. Besides memory
// safety (ASan/UBSan), it checks that a document that parses is written
// back in both formats and that the written forms read back as the same
// value, as far as each format keeps it.

#include "nvk/Error.h"
#include "nvk/PropertyList.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace property_list_fuzz {

using nvk::PropertyList;

void require(bool condition) {
    if (!condition) std::abort();
}

// Equality as the formats can keep it: XML writes dates in whole seconds,
// and the binary format's double holds microseconds only as finely as its
// precision allows far from 2001. A NaN equals a NaN here.
bool sameValue(const PropertyList& a, const PropertyList& b, PropertyList::Format format) {
    if (a.storage().index() != b.storage().index()) return false;
    if (const auto date = a.date()) {
        const auto difference = std::chrono::abs(*date - *b.date());
        // XML drops the fraction, toward the 2001 reference date.
        if (format == PropertyList::Format::xml) return difference < std::chrono::seconds(1);
        const double sinceReference =
            std::fabs(std::chrono::duration<double>(date->time_since_epoch()).count() - 978307200.0);
        const auto precision = std::chrono::duration<double>(std::ldexp(sinceReference, -50));
        return difference <= std::chrono::microseconds(1) || difference <= precision;
    }
    if (const auto real = a.real()) return (std::isnan(*real) && std::isnan(*b.real())) || *real == *b.real();
    if (const auto* array = a.array()) {
        const auto& other = *b.array();
        if (array->size() != other.size()) return false;
        for (std::size_t i = 0; i < array->size(); ++i) {
            if (!sameValue((*array)[i], other[i], format)) return false;
        }
        return true;
    }
    if (const auto* dictionary = a.dictionary()) {
        const auto& other = *b.dictionary();
        if (dictionary->size() != other.size()) return false;
        auto otherEntry = other.begin();
        for (const auto& [key, value] : *dictionary) {
            if (key != otherEntry->first || !sameValue(value, otherEntry->second, format)) return false;
            ++otherEntry;
        }
        return true;
    }
    return a == b;
}

// A value that cannot be written in a format (a string holding NUL, a date
// out of range) is refused with the write error; what is written must read
// back as the same value.
void requireReadsBack(const PropertyList& value, PropertyList::Format format) {
    std::string written;
    try {
        written = value.data(format);
    } catch (const nvk::Error& error) {
        require(error.code() == 3851);
        return;
    }
    const auto reread = PropertyList::parse(written);  // a throw here is a finding
    require(sameValue(value, reread, format));
}

}  // namespace property_list_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace property_list_fuzz;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    PropertyList value;
    try {
        value = PropertyList::parse(bytes);
    } catch (const nvk::Error&) {
        return 0;  // rejected: the expected outcome for most inputs
    }
    try {
        requireReadsBack(value, PropertyList::Format::binary);
        requireReadsBack(value, PropertyList::Format::xml);
    } catch (const nvk::Error&) {
        std::abort();
    }
    return 0;
}
