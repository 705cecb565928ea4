#include "ImageListing.h"

#include <charconv>

namespace nvk::hdiutil {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool isSeparator(std::string_view line) {
    return line.size() >= 2 && line.find_first_not_of('-') == std::string_view::npos;
}

struct Block {
    std::vector<std::pair<std::string, std::string>> fields;
    std::optional<std::string> volumeName;

    const std::string* field(std::string_view key) const {
        for (const auto& [k, v] : fields) {
            if (k == key) return &v;
        }
        return nullptr;
    }
};

}  // namespace

ImageListing parseImageListing(std::string_view text) {
    // Blocks are separated by lines of dashes or blank lines; a block with
    // a Type field opens an archive, the blocks after it are its items.
    std::vector<Block> blocks;
    bool started = false;
    bool inComment = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view line = trim(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (isSeparator(line) || (line.empty() && started && !inComment)) {
            blocks.emplace_back();
            started = true;
            inComment = false;
            continue;
        }
        if (!started) continue;
        if (inComment) {
            if (line == "}") {
                inComment = false;
            } else if (line.starts_with("Volume:")) {
                blocks.back().volumeName = std::string(trim(line.substr(7)));
            }
            continue;
        }
        if (line == "{") {
            inComment = true;
            continue;
        }
        const auto eq = line.find(" = ");
        if (eq != std::string_view::npos) {
            blocks.back().fields.emplace_back(std::string(line.substr(0, eq)), std::string(line.substr(eq + 3)));
        } else if (line.ends_with(" =")) {
            blocks.back().fields.emplace_back(std::string(line.substr(0, line.size() - 2)), std::string());
        }
    }

    ImageListing listing;
    for (const auto& block : blocks) {
        const std::string* path = block.field("Path");
        if (!path) continue;
        if (const std::string* type = block.field("Type")) {
            listing.archives.push_back({*path, *type, block.volumeName, {}});
        } else if (!listing.archives.empty()) {
            const std::string* comment = block.field("Comment");
            listing.archives.back().items.push_back({*path, comment ? *comment : std::string()});
        }
    }
    return listing;
}

std::optional<PartitionHint> parsePartitionComment(std::string_view comment) {
    const auto open = comment.rfind('(');
    const auto close = comment.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    const std::string_view inner = comment.substr(open + 1, close - open - 1);
    const auto colon = inner.rfind(" : ");
    if (colon == std::string_view::npos) return std::nullopt;
    PartitionHint hint;
    hint.contentHint = std::string(trim(inner.substr(0, colon)));
    const std::string_view number = trim(inner.substr(colon + 3));
    if (std::from_chars(number.data(), number.data() + number.size(), hint.index).ec != std::errc{}) {
        return std::nullopt;
    }
    return hint;
}

}  // namespace nvk::hdiutil
