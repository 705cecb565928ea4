#pragma once
// The file work under every loader (see nvk/ObjectLoader.h for the rules):
// naming, listing, reading, atomic writing and removing item files, and the
// decoding-failure policy. Compiled once in the library; the loaders'
// templates never include it.

#include "nvk/ObjectLoader.h"

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

class Log;

namespace object_loader {

inline constexpr std::size_t kMaxItemFileBytes = 64u << 20;

using Path = std::filesystem::path;

// The process-wide logs "object-loader" and "encrypted-object-loader".
const Log& objectLoaderLog();
const Log& encryptedObjectLoaderLog();

// The file of one name; throws for a refused name.
Path filePath(const Path& directory, const std::string& filename, const std::string& fileExtension, bool forWriting);
// The entries directly inside directory whose extension is exactly
// fileExtension, sorted by name; throws the listing error.
std::vector<Path> itemFilePaths(const Path& directory, const std::string& fileExtension);
// Temporary copies left by writes of items with this extension that never
// got renamed (a killed process): hidden names, never listed as items.
// Reads the directory's names once.
std::vector<Path> temporaryFilePaths(const Path& directory, const std::string& fileExtension);
// The temporary copies of one item file (a write under way, or one a kill
// left); reads the directory's names once.
std::vector<Path> temporaryFilePaths(const Path& file);
// Removes a temporary copy unless its write is still alive (a writer
// holds a lock on its copy until the rename; a killed one holds none). A
// missing copy is no error.
void removeLeftoverTemporary(const Path& temporary);
// Takes group and other access away from a directory this user owns (no
// link followed); anything else is left as it is.
void makePrivateDirectory(const Path& directory);
// The file's name without the final extension.
std::string filenameStem(const Path& file);
// The whole regular file; throws the file domain's error (260 when it is
// missing, 263 above kMaxItemFileBytes).
std::string readItemFile(const Path& file);
// Writes bytes (or the parts one after the other) to a temporary sibling
// (mode 0600, a name that fits whenever file's does, locked until the
// rename) and renames it over file.
void writeItemFile(const Path& file, std::string_view bytes);
void writeItemFile(const Path& file, std::initializer_list<std::string_view> parts);
// Removes one file; a missing one (4) is no error.
void removeItemFile(const Path& file);
// Whether the error is the platform's no-such-file (4 or 260).
bool isNoSuchFile(const Error& error);
// Applies the policy to a file that did not decode; never throws (failures
// are logged on log as "Failed to quarantine malformed item" / "Failed to
// remove malformed item").
void removeMalformedItemIfNecessary(const ObjectLoaderDecodingFailurePolicy& policy, const Path& file,
                                    const Log& log);

}  // namespace object_loader

}  // namespace nvk
