#pragma once
// Test helpers: string-table files written with stored LZFSE blocks, and
// throw-away bundle folders that hold them.

#include "nvk/Bundle.h"
#include "nvk/PropertyList.h"

#include <filesystem>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace nvk::test_support {

// An LZFSE stream of one stored block and the end-of-stream block.
std::string storedStream(std::string_view data);
// A table file: the size word, then storedStream(data).
std::string tableFile(std::string_view data, std::optional<std::int64_t> sizeWord = std::nullopt);

// A fresh folder in the temporary directory, removed with the object. As a
// bundle it uses the flat layout: resources in the folder itself.
class TemporaryBundle {
public:
    TemporaryBundle();
    ~TemporaryBundle();
    TemporaryBundle(const TemporaryBundle&) = delete;
    TemporaryBundle& operator=(const TemporaryBundle&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // CompressedStrings/<name>.json.lzfse holding tableFile(json).
    void writeTable(std::string_view name, std::string_view json) const;
    // CompressedStrings/<name>.json.lzfse holding bytes as given.
    void writeFile(std::string_view name, std::string_view bytes) const;
    void writeInfo(const PropertyList::Dictionary& info) const;
    std::shared_ptr<const Bundle> bundle() const;

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);

}  // namespace nvk::test_support
