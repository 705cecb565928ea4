// Localized text read as Markdown may hold any bytes: the reader returns a
// string or refuses with an error, in time linear in the text, whatever
// the nesting.

#include "nvk/AttributedStringMarkdown.h"
#include "nvk/Error.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    using Options = nvk::MarkdownParsingOptions;
    // The first byte picks the options.
    const Options options{(data[0] & 1) != 0,
                          (data[0] & 2) ? Options::InterpretedSyntax::inlineOnlyPreservingWhitespace
                                        : Options::InterpretedSyntax::inlineOnly,
                          (data[0] & 4) ? Options::FailurePolicy::throwError
                                        : Options::FailurePolicy::returnPartiallyParsedIfPossible};
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    try {
        nvk::attributedStringFromMarkdown(text, options);
    } catch (const nvk::Error&) {
    }
    return 0;
}
