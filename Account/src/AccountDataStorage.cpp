/*
 * Works out where an account's files live and recovers a user id from its composed form. Paths
 * have the shape workspace-data/<user>__<workspace>, plus an optional subdirectory.
 */
#include "nvk/AccountDataStorage.h"

#include "nvk/AppDirectories.h"

namespace nvk {

std::string safeDirectoryName(std::string_view name) {
    std::string safe;
    safe.reserve(name.size());
    for (const char c : name) {
        switch (c) {
        // The percent sign is escaped too, so different names stay different: "a/b" gives "a%2Fb",
        // while a literal "a%2Fb" gives "a%252Fb".
        case '%': safe += "%25"; break;
        case '/': safe += "%2F"; break;
        case '\0': safe += "%00"; break;
        default: safe += c;
        }
    }
    // Left as they are, these two would mean the current or parent directory.
    if (safe == ".") return "%2E";
    if (safe == "..") return "%2E%2E";
    return safe;
}

std::string DefaultAccountDataStorage::relativePath(std::string_view subdirectory) const {
    std::string path = "workspace-data/" + safeDirectoryName(composedAccountUserID(
                                               userWorkspaceID_.userID.rawValue(), userWorkspaceID_.workspaceID.rawValue()));
    if (!subdirectory.empty()) path += "/" + safeDirectoryName(subdirectory);
    return path;
}

URL DefaultAccountDataStorage::directoryURL(std::string_view subdirectory) const {
    return appDirectoryURL(*fileManager_, relativePath(subdirectory));
}

URL DefaultAccountDataStorage::createDirectoryIfNeeded(std::string_view subdirectory) const {
    return createAppDirectory(*fileManager_, relativePath(subdirectory));
}

std::string composedAccountUserID(std::string_view first, const std::optional<std::string>& second) {
    std::string composed(first);
    if (second) composed += "__" + *second;
    return composed;
}

std::optional<NormalizedUserID> normalizedUserID(const Account& account) {
    if (!account.userID) return std::nullopt;
    const std::string& id = account.userID->rawValue();
    if (account.structure != Account::Structure::personal) return NormalizedUserID(id);
    std::size_t start = 0;
    // For personal accounts the first non-empty piece between "__" marks wins: "u__w" and "__u"
    // both give "u", and "____" gives nothing. start may equal the size, where substr still
    // validly returns an empty piece.
    while (start <= id.size()) {
        const auto end = id.find("__", start);
        const auto piece = id.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) return NormalizedUserID(piece);
        if (end == std::string::npos) break;
        start = end + 2;
    }
    return std::nullopt;
}

}  // namespace nvk
