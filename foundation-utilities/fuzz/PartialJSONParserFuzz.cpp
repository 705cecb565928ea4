// Fuzz target for the partial JSON reader and the completeness check. The
// first byte picks the policies. Besides memory safety it checks that the
// reader never fails, that nesting stays within the limit, that every text
// it returns is UTF-8 (so the result encodes), and that the checker throws
// only its own error.

#include "nvk/PartialJSONParser.h"
#include "nvk/UTF8.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace partial_json_parser_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace partial_json_parser_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace partial_json_parser_fuzz;
    if (size == 0) return 0;
    const std::uint8_t selector = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    using Parser = nvk::PartialJSONParser;
    const Parser::PartialStringPolicy policies[] = {
        Parser::PartialStringPolicy::allow(), Parser::PartialStringPolicy::reject(),
        Parser::PartialStringPolicy::conditional(
            [](const std::vector<std::string>& path, const std::string& partial) {
                return path.size() % 2 == 0 || partial.size() > 3;
            })};
    const auto attributes = (selector & 4) != 0 ? Parser::AttributeSyntaxPolicy::allow
                                                : Parser::AttributeSyntaxPolicy::reject;
    const auto result = Parser::parse(text, policies[selector % 3], attributes);
    const nvk::JSONValue value(result);
    require(value.depth() <= nvk::JSONValue::kMaximumDepth);
    require(nvk::isWellFormedUTF8(value.encodedBytes()));

    try {
        (void)nvk::PartialJSONValidator::isComplete(text);
    } catch (const nvk::TypedError<nvk::PartialJSONValidator::Error>&) {
    }
    return 0;
}
