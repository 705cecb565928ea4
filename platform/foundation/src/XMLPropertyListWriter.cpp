/*
 * Turns a property-list value into XML text by walking it depth first and appending to one
 * caller-owned string. writeXMLPropertyList sets down the header, hands the root to a Writer at
 * depth 0, and closes the plist element after it. Writer::value picks the branch for the stored
 * type and calls itself for container elements, while the append functions format text, reals,
 * dates and data. Anything that cannot be written goes through refuse, which throws, so on failure
 * the output string holds the part written up to then.
 */
#include "XMLPropertyListWriter.h"

#include "nvk/Error.h"

#include <glib.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace nvk::detail {
namespace xml_property_list_writer {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr std::int64_t kSecondsBefore2001 = 978307200;
constexpr std::int64_t kWriteInvalid = 3851;
// A multiple of four, so a full line ends on a base64 group: 68 characters stand for 51 bytes.
constexpr std::size_t kBase64Line = 68;

[[noreturn]] void refuse(const std::string& problem) {
    throw Error(std::string(kCocoaErrorDomain), kWriteInvalid, "Property list could not be written: " + problem);
}

// Used for both string values and dictionary keys, so they follow the same checks and escapes.
// Both checks run before the first character is appended.
void appendText(std::string& out, const std::string& text) {
    // Tested ahead of the UTF-8 check, which also rejects NUL, so that this case gets its own
    // message.
    if (text.find('\0') != std::string::npos) refuse("a string holds NUL");
    if (!g_utf8_validate_len(text.data(), text.size(), nullptr)) refuse("a string is not valid UTF-8");
    // Going byte by byte is enough: in UTF-8 the bytes of a multibyte character are 0x80 or above
    // and cannot match the three ASCII characters escaped here.
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
}

// The non-finite values are spelled out here, so to_chars sees finite numbers alone. The sign of a
// NaN is not written.
void appendReal(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "nan";
    } else if (std::isinf(value)) {
        out += value > 0 ? "+infinity" : "-infinity";
    } else {
        // The shortest form of a double needs at most 24 characters, so 32 hold it. to_chars adds
        // no terminating NUL, hence the append up to written.ptr.
        char text[32];
        const auto written = std::to_chars(text, text + sizeof text, value);
        out.append(text, written.ptr);
    }
}

// Whole seconds since 2001, the fraction dropped toward 2001.
void appendDate(std::string& out, const PropertyList::Date& date) {
    // The count is in microseconds since 1970. Integer division truncates toward zero, and zero is
    // 2001 here: half a second before 2001 is -500000, which gives 0 and is written as
    // 2001-01-01T00:00:00Z. Dividing before the shift to 2001 would round toward 1970 instead.
    const std::int64_t seconds = (date.time_since_epoch().count() - kSecondsBefore2001 * 1'000'000) / 1'000'000;
    // The limit is a signed 32-bit count of seconds from 2001, about 68 years either way, so the
    // year always fits the four digits of the format below.
    if (seconds < std::numeric_limits<std::int32_t>::min() || seconds > std::numeric_limits<std::int32_t>::max()) {
        refuse("date out of the writable range");
    }
    const std::chrono::sys_seconds time{std::chrono::seconds(seconds + kSecondsBefore2001)};
    // Dates before 1970 are negative here, so the day must be floored, not truncated. One hour
    // before 1970 is -3600 seconds: floor gives day -1 and leaves 23:00:00, where truncation would
    // give day 0 and a negative clock time.
    const auto day = std::chrono::floor<std::chrono::days>(time);
    const std::chrono::year_month_day ymd{day};
    const std::chrono::hh_mm_ss clock{time - day};
    char text[32];
    const int length = std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
                                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                                     static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                                     static_cast<int>(clock.seconds().count()));
    out.append(text, static_cast<std::size_t>(length));
}

// Expects the caller to have indented the opening tag already, and leaves the newline after the
// closing tag to the caller. The base64 lines are indented to the same depth as the tags.
void appendData(std::string& out, const PropertyList::Data& data, std::uint32_t depth) {
    // GLib allocates the encoded text and the caller must release it with g_free, which the
    // unique_ptr does even if an append throws.
    std::unique_ptr<gchar, decltype(&g_free)> encoded(g_base64_encode(data.data(), data.size()), &g_free);
    const std::string_view text(encoded.get());
    out += "<data>\n";
    // 52 bytes encode to 72 characters, so the loop writes one line of 68 and one of 4. Empty text
    // writes no line between the tags.
    for (std::size_t at = 0; at < text.size(); at += kBase64Line) {
        out.append(depth, '\t');
        out += text.substr(at, kBase64Line);
        out += '\n';
    }
    out.append(depth, '\t');
    out += "</data>";
}

// Keeps a reference to the output, not a copy, so the string must outlive the Writer.
class Writer {
public:
    Writer(std::uint32_t maxDepth, std::string& out) : maxDepth_(maxDepth), out_(out) {}

    // Recursion is bounded by maxDepth, checked before a container is entered.
    void value(const PropertyList& value, std::uint32_t depth) {
        // The indentation is written once here for whichever branch follows. Each branch then ends
        // its element with a newline, so the next value starts on a fresh line.
        out_.append(depth, '\t');
        const auto& storage = value.storage();
        if (const auto* array = std::get_if<PropertyList::Array>(&storage)) {
            // Comes before the empty test, so empty containers count toward the limit too. With
            // maxDepth 1 a root array passes (0 + 1 is not above 1), but an array inside it is
            // refused (1 + 1 is). With maxDepth 0 just a scalar root can be written.
            if (depth + 1 > maxDepth_) refuse("containers nested too deeply");
            if (array->empty()) {
                out_ += "<array/>\n";
                return;
            }
            out_ += "<array>\n";
            // The parameter hides the method of the same name, so the recursive call needs this->.
            for (const auto& element : *array) this->value(element, depth + 1);
            out_.append(depth, '\t');
            out_ += "</array>\n";
        } else if (const auto* dictionary = std::get_if<PropertyList::Dictionary>(&storage)) {
            if (depth + 1 > maxDepth_) refuse("containers nested too deeply");
            if (dictionary->empty()) {
                out_ += "<dict/>\n";
                return;
            }
            out_ += "<dict>\n";
            for (const auto& [key, element] : *dictionary) {
                // The key needs its own indentation because it is written here and not through
                // value(), which indents the element that follows.
                out_.append(depth + 1, '\t');
                out_ += "<key>";
                appendText(out_, key);
                out_ += "</key>\n";
                this->value(element, depth + 1);
            }
            out_.append(depth, '\t');
            out_ += "</dict>\n";
        } else if (const auto* text = std::get_if<std::string>(&storage)) {
            out_ += "<string>";
            appendText(out_, *text);
            out_ += "</string>\n";
        } else if (const auto* integer = std::get_if<std::int64_t>(&storage)) {
            out_ += "<integer>" + std::to_string(*integer) + "</integer>\n";
        } else if (const auto* real = std::get_if<double>(&storage)) {
            out_ += "<real>";
            appendReal(out_, *real);
            out_ += "</real>\n";
        } else if (const auto* boolean = std::get_if<bool>(&storage)) {
            out_ += *boolean ? "<true/>\n" : "<false/>\n";
        } else if (const auto* date = std::get_if<PropertyList::Date>(&storage)) {
            out_ += "<date>";
            appendDate(out_, *date);
            out_ += "</date>\n";
        } else if (const auto* data = std::get_if<PropertyList::Data>(&storage)) {
            appendData(out_, *data, depth);
            out_ += '\n';
        }
    }

private:
    const std::uint32_t maxDepth_;
    std::string& out_;
};

}  // namespace xml_property_list_writer

// Replaces whatever out held before. The root is written at depth 0, so it stands unindented
// inside the plist element.
void writeXMLPropertyList(const PropertyList& value, std::uint32_t maxDepth, std::string& out) {
    out.assign("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n");
    xml_property_list_writer::Writer(maxDepth, out).value(value, 0);
    out += "</plist>\n";
}

}  // namespace nvk::detail
