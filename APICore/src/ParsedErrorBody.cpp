/*
 * Parses a response body as JSON when first asked and keeps the outcome for later calls.
 */
#include "nvk/ParsedErrorBody.h"

#include "nvk/JSON.h"

#include <string_view>

namespace nvk {

ParsedErrorBody::ParsedErrorBody(std::span<const std::uint8_t> body) : body_(body) {}

ParsedErrorBody::~ParsedErrorBody() = default;

const nlohmann::json* ParsedErrorBody::tree() const {
    if (!parsed_) {
        // Set before parsing, so a body that is not JSON gives null on later calls without another
        // attempt.
        parsed_ = true;
        try {
            tree_ = std::make_unique<nlohmann::json>(
                JSONDecoder::parse(std::string_view(reinterpret_cast<const char*>(body_.data()), body_.size())));
        } catch (const Error&) {
            tree_.reset();
        }
    }
    return tree_.get();
}

}  // namespace nvk
