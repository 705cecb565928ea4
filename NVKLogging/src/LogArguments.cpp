/*
 * Turns the arguments of a log call into concrete values. Nothing is cached, so each resolve or
 * append of a produced text runs its producer again.
 */
#include "nvk/LogArguments.h"

namespace nvk {

std::string LogText::resolve() const {
    std::string text;
    appendTo(text);
    return text;
}

void LogText::appendTo(std::string& out) const {
    if (const auto* view = std::get_if<std::string_view>(&value_)) {
        out.append(*view);
    } else if (const auto* owned = std::get_if<std::string>(&value_)) {
        out.append(*owned);
    } else {
        out.append(std::get<detail::ProducerRef<std::string>>(value_)());
    }
}

std::optional<LogAttributes> LazyLogAttributes::resolve() {
    // Moves the owned attributes out, so a second resolve on the same object no longer yields
    // them; resolve once.
    if (auto* owned = std::get_if<LogAttributes>(&value_)) return std::move(*owned);
    if (const auto* producer = std::get_if<detail::ProducerRef<std::optional<LogAttributes>>>(&value_)) {
        return (*producer)();
    }
    return std::nullopt;
}

SourceLocation LogCallSite::sourceLocation() const {
    return SourceLocation(fileIsPath_ ? fileID(file_) : std::string(file_), line_, std::string(function_));
}

}  // namespace nvk
