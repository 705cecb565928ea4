/*
 * Reads the text 7-Zip prints about an image into archives and their items, and decodes two kinds
 * of text found in the items: mode strings and partition descriptions. parseImageListing works in
 * two passes, first cutting the text into blocks of key and value pairs, then turning each block
 * that has a path into an archive or an item of the archive before it. Lines it cannot place are
 * passed over, while the two decoders return none for text that does not fit their form.
 */
#include "ImageListing.h"

#include <sys/stat.h>

#include <charconv>

namespace nvk::hdiutil {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// At least two dashes and nothing else, so a single "-" does not start a new block.
bool isSeparator(std::string_view line) {
    return line.size() >= 2 && line.find_first_not_of('-') == std::string_view::npos;
}

// The fields of one stretch of lines between separators, in the order printed. Where a key occurs
// twice, field returns the first, and its pointer is good only while fields is unchanged.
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

// A size as 7-Zip prints it: decimal digits only.
std::optional<std::uint64_t> parseSize(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Requiring the whole text to be used refuses "12 KB", and from_chars itself reports a number
    // past 64 bits, so both give none and not a wrong size.
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

ImageListing parseImageListing(std::string_view text) {
    // Blocks are separated by lines of dashes or blank lines; a block with
    // a Type field opens an archive, the blocks after it are its items.
    std::vector<Block> blocks;
    bool started = false;
    bool inComment = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        const std::string_view line = trim(raw);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // A blank line inside a braced comment does not end the block, but a line of dashes does,
        // even if the closing brace never came.
        if (isSeparator(line) || (line.empty() && started && !inComment)) {
            blocks.emplace_back();
            started = true;
            inComment = false;
            continue;
        }
        // Whatever is printed before the first line of dashes is skipped.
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
        // Values come from the untrimmed line: names and link targets may
        // begin or end with spaces.
        const auto eq = raw.find(" = ");
        // The first " = " splits the line, so a value may hold the same text: "Path = a = b" gives
        // the path "a = b".
        if (eq != std::string_view::npos) {
            blocks.back().fields.emplace_back(std::string(trim(raw.substr(0, eq))), std::string(raw.substr(eq + 3)));
        } else if (line.ends_with(" =")) {
            blocks.back().fields.emplace_back(std::string(line.substr(0, line.size() - 2)), std::string());
        }
    }

    ImageListing listing;
    for (const auto& block : blocks) {
        const std::string* path = block.field("Path");
        // Separators in a row leave empty blocks, which are dropped here along with others that
        // name no path.
        if (!path) continue;
        if (const std::string* type = block.field("Type")) {
            listing.archives.push_back({*path, *type, block.volumeName, {}});
        } else if (!listing.archives.empty()) {
            // Items belong to the archive opened last, so the order of the blocks decides where
            // they go; an item before the first archive is dropped.
            const std::string* comment = block.field("Comment");
            const std::string* mode = block.field("Mode");
            const std::string* link = block.field("Symbolic Link");
            ListedItem item{*path, comment ? *comment : std::string(), mode ? *mode : std::string(), std::nullopt, {}};
            if (link && !link->empty()) item.symbolicLink = *link;
            if (const std::string* size = block.field("Size")) item.size = parseSize(*size);
            listing.archives.back().items.push_back(std::move(item));
        }
    }
    return listing;
}

// Takes exactly ten characters: one for the type, then read, write and execute for owner, group
// and others. "-rwsr-xr-x" gives S_IFREG with 04755: 0700 and S_ISUID from "rws", then 050 and 05.
std::optional<unsigned> parseModeText(std::string_view text) {
    if (text.size() != 10) return std::nullopt;
    unsigned mode = 0;
    switch (text[0]) {
        case '-': mode = S_IFREG; break;
        case 'd': mode = S_IFDIR; break;
        case 'l': mode = S_IFLNK; break;
        default: return std::nullopt;
    }
    // Three triplets; the execute column also carries set-ID and sticky.
    constexpr unsigned kSpecial[3] = {S_ISUID, S_ISGID, S_ISVTX};
    constexpr char kSpecialLetter[3] = {'s', 's', 't'};
    for (int who = 0; who < 3; ++who) {
        const std::string_view triplet = text.substr(1 + who * 3, 3);
        // Shifts of 6, 3 and 0 put each triplet in its own octal digit.
        const unsigned shift = static_cast<unsigned>(6 - who * 3);
        if (triplet[0] == 'r') {
            mode |= 4u << shift;
        } else if (triplet[0] != '-') {
            return std::nullopt;
        }
        if (triplet[1] == 'w') {
            mode |= 2u << shift;
        } else if (triplet[1] != '-') {
            return std::nullopt;
        }
        const char x = triplet[2];
        const char special = kSpecialLetter[who];
        if (x == 'x') {
            mode |= 1u << shift;
        } else if (x == special) {
            mode |= (1u << shift) | kSpecial[who];
        } else if (x == static_cast<char>(special - 'a' + 'A')) {
            // A capital letter means the special bit is set without execute, so "rwS" for the
            // owner gives 0600 and S_ISUID.
            mode |= kSpecial[who];
        } else if (x != '-') {
            return std::nullopt;
        }
    }
    return mode;
}

std::optional<PartitionHint> parsePartitionComment(std::string_view comment) {
    // Searching from the end picks the last parentheses, so a description may hold others earlier:
    // "disk (a) (Apple_HFS : 2)" gives "Apple_HFS" and 2.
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
