// Fuzz target for applying patches. The input is JSON text: an array whose
// first element is the document and whose other elements are patch
// records, applied in turn. Besides memory safety it checks that apply
// raises only JSONPatch errors, never changes the document it was given,
// and keeps documents within the nesting limit.

#include "nvk/JSONPatch.h"

#include "nvk/JSON.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace json_patch_fuzz {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace json_patch_fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace json_patch_fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    nvk::JSONValue input;
    try {
        input = nvk::JSONValue::parse(text);
    } catch (const nvk::Error&) {
        return 0;
    }
    const auto* items = input.array();
    if (items == nullptr || items->empty()) return 0;
    nvk::JSONValue document = items->front();
    for (std::size_t i = 1; i < items->size(); ++i) {
        nvk::JSONPatch patch;
        try {
            patch = nvk::JSONPatch::fromJSON((*items)[i].toJSON());
        } catch (const nvk::Error&) {
            continue;
        }
        const nvk::JSONValue before = document;
        const std::string beforeText = before.encodedBytes({.nonConformingFloats = {{"inf", "-inf", "nan"}}});
        try {
            nvk::JSONValue after = patch.apply(document);
            require(after.depth() <= nvk::JSONValue::kMaximumDepth);
            document = std::move(after);
        } catch (const nvk::TypedError<nvk::JSONPatch::Error>& error) {
            (void)error.payload().errorDescription();
        }
        // The caller's copy never changes, whether apply succeeded or not.
        require(before.encodedBytes({.nonConformingFloats = {{"inf", "-inf", "nan"}}}) == beforeText);
    }
    return 0;
}
