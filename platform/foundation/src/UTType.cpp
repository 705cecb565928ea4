/*
 * Checks MIME type names against the shared MIME database and answers questions about them. make()
 * accepts a name whose definition file can be read, directly or through an alias;
 * preferredFilenameExtension() reads that file again and picks an extension from its glob entries,
 * and conforms() leaves the type hierarchy to GIO. Nothing is cached, so these lookups go to disk
 * each time.
 */
#include "nvk/UTType.h"

#include <gio/gio.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace nvk {
namespace {

bool isMIMEShaped(std::string_view identifier) {
    const auto slash = identifier.find('/');
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == identifier.size()) return false;
    if (identifier.find('/', slash + 1) != std::string_view::npos) return false;
    for (const char c : identifier) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        std::string_view("/+-._*").find(c) != std::string_view::npos;
        if (!ok) return false;
    }
    return true;
}

// The data directories that hold "mime/" (user first), as GIO sees them.
std::vector<std::string> mimeDirectories() {
    std::vector<std::string> dirs;
    dirs.push_back(std::string(g_get_user_data_dir()) + "/mime");
    for (const char* const* dir = g_get_system_data_dirs(); dir && *dir; ++dir) dirs.push_back(std::string(*dir) + "/mime");
    return dirs;
}

// The first directory with a readable file wins, so a user's definition replaces the system's; the
// two are not merged.
std::optional<std::string> readDefinition(const std::string& identifier) {
    for (const auto& dir : mimeDirectories()) {
        std::ifstream in(dir + "/" + identifier + ".xml", std::ios::binary);
        if (in) return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return std::nullopt;
}

// Reads the file as pairs of words, alias then canonical name. A directory without the file is
// passed over, as its first read fails.
std::optional<std::string> resolveAlias(std::string_view identifier) {
    for (const auto& dir : mimeDirectories()) {
        std::ifstream in(dir + "/aliases");
        std::string alias, canonical;
        while (in >> alias >> canonical) {
            if (alias == identifier) return canonical;
        }
    }
    return std::nullopt;
}

std::optional<std::string> attribute(std::string_view tag, std::string_view name) {
    // The leading space stops the name from matching the tail of a longer attribute name.
    const std::string key = " " + std::string(name) + "=\"";
    const auto at = tag.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    const auto start = at + key.size();
    const auto end = tag.find('"', start);
    if (end == std::string_view::npos) return std::nullopt;
    return std::string(tag.substr(start, end - start));
}

}  // namespace

std::optional<UTType> UTType::make(std::string_view identifier) {
    if (!isMIMEShaped(identifier) || identifier.find('*') != std::string_view::npos) return std::nullopt;
    std::string id(identifier);
    if (readDefinition(id)) return UTType(std::move(id));
    // The type keeps the alias as its identifier, not the canonical name, which is why
    // preferredFilenameExtension() has to resolve it again.
    if (auto canonical = resolveAlias(id); canonical && readDefinition(*canonical)) return UTType(std::move(id));
    return std::nullopt;
}

bool UTType::conforms(const UTType& other) const {
    if (identifier_ == other.identifier_) return true;
    return g_content_type_is_a(identifier_.c_str(), other.identifier_.c_str());
}

std::optional<std::string> UTType::preferredFilenameExtension() const {
    // Where the MIME database lists a rarer extension first, the one users
    // and other programs expect.
    if (identifier_ == "video/quicktime") return "mov";
    auto definition = readDefinition(identifier_);
    if (!definition) {
        if (auto canonical = resolveAlias(identifier_)) definition = readDefinition(*canonical);
    }
    if (!definition) return std::nullopt;
    std::optional<std::string> best;
    int bestWeight = -1;
    const std::string_view text = *definition;
    // The space in "<glob " keeps out other elements whose names merely begin with "glob".
    for (std::size_t at = text.find("<glob "); at != std::string_view::npos; at = text.find("<glob ", at + 1)) {
        const auto end = text.find('>', at);
        if (end == std::string_view::npos) break;
        const std::string_view tag = text.substr(at, end - at);
        const auto pattern = attribute(tag, "pattern");
        // Needs "*." and at least one more character: "*.tar.gz" gives "tar.gz", while a pattern
        // for a whole file name is passed over.
        if (!pattern || pattern->size() < 3 || !pattern->starts_with("*.")) continue;
        const std::string extension = pattern->substr(2);
        // What follows "*." must be literal; "*.[ch]" names no single extension.
        if (extension.find_first_of("*?[]") != std::string::npos) continue;
        int weight = 50;
        if (auto w = attribute(tag, "weight")) weight = std::atoi(w->c_str());
        // Strictly greater, so the first listed wins a tie: weights 50, 80, 80 pick the second
        // entry. Starting from -1 lets an entry of weight 0 count.
        if (weight > bestWeight) {
            bestWeight = weight;
            best = extension;
        }
    }
    return best;
}

}  // namespace nvk
