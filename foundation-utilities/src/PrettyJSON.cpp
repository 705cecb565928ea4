/*
 * Writes a JSON object as text indented by two spaces, once a recursive walk has found that each
 * value in it can be expressed in JSON; otherwise it raises an error.
 */
#include "nvk/PrettyJSON.h"

#include "nvk/JSON.h"

#include <cmath>

namespace nvk {

namespace {

struct InvalidJSONObjectError {
    static constexpr std::string_view errorDomain = "FoundationUtilities.InvalidJSONObjectError";
    std::int64_t errorCode() const { return 0; }
};

bool expressible(const nlohmann::json& value) {
    // nlohmann's dump would write NaN and infinity as null, so they are refused here.
    if (value.is_number_float()) return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& element : value) {
            if (!expressible(element)) return false;
        }
    }
    return !value.is_binary() && !value.is_discarded();
}

}  // namespace

std::string prettyJSONString(const nlohmann::json& dictionary) {
    if (!dictionary.is_object() || !expressible(dictionary)) raise(InvalidJSONObjectError{});
    // nlohmann's objects keep their keys sorted; invalid UTF-8 is replaced.
    return dictionary.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace nvk
