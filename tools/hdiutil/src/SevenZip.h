#pragma once
// 7-Zip as the reader of disk images: Debian's `7zz` (package 7zip), else
// `7z` (p7zip-full), looked up on PATH and then in /usr/bin. It always runs
// through posix_spawn with an argument vector and wildcards off (-spd), so
// an image name is only ever a name. Input is /dev/null, so a password
// prompt ends at once, and the locale is UTF-8, so file names are decoded
// as UTF-8.
//
// 7-Zip keeps extraction inside the output folder: absolute links are
// rewritten to point inside it, and a relative link that would lead out of
// it is refused (an error, so such an image does not attach).

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace nvk::hdiutil {

struct SevenZipResult {
    int status = 0;
    std::string output;
    std::string error;
    // The first "ERROR: ..." text 7-Zip printed, without the prefix.
    std::string firstErrorMessage() const;
};

class SevenZip {
public:
    static std::optional<SevenZip> locate();
    explicit SevenZip(std::filesystem::path executable) : executable_(std::move(executable)) {}

    const std::filesystem::path& executable() const { return executable_; }

    // `x` of the image into directory, which must exist. Before extracting,
    // 7-Zip prints what it opened in the same form as `l -slt`: each nested
    // archive with its type and comment, and the item of the outer one that
    // holds the next (parseImageListing reads it).
    SevenZipResult extract(const std::filesystem::path& image, const std::filesystem::path& directory) const;

private:
    SevenZipResult run(std::vector<std::string> arguments) const;

    std::filesystem::path executable_;
};

}  // namespace nvk::hdiutil
