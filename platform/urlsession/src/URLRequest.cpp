/*
 * Reads and edits a request's header fields, an ordered list that may repeat a name, comparing
 * names without letter case.
 */
#include "nvk/URLRequest.h"

#include <algorithm>
#include <cctype>

namespace nvk {

namespace {

bool sameFieldName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Repeated fields are joined in list order with a bare comma: "a" then "b" gives "a,b". An absent
// field gives nullopt, an empty one "".
std::optional<std::string> URLRequest::value(std::string_view headerField) const {
    std::optional<std::string> result;
    for (const auto& [name, value] : httpHeaderFields) {
        if (!sameFieldName(name, headerField)) continue;
        if (result) {
            *result += ",";
            *result += value;
        } else {
            result = value;
        }
    }
    return result;
}

// Drops each field of that name first, so one at most remains, now last; nullopt just removes.
void URLRequest::setValue(std::optional<std::string> value, std::string_view headerField) {
    std::erase_if(httpHeaderFields, [&](const auto& field) { return sameFieldName(field.first, headerField); });
    if (value) httpHeaderFields.emplace_back(std::string(headerField), std::move(*value));
}

void URLRequest::addValue(std::string value, std::string_view headerField) {
    httpHeaderFields.emplace_back(std::string(headerField), std::move(value));
}

}  // namespace nvk
