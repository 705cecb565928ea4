#pragma once
// 7-Zip as the reader of disk images: Debian's `7zz` (package 7zip), else
// `7z` (p7zip-full), looked up on PATH and then in /usr/bin. It always runs
// through posix_spawn with an argument vector and wildcards off (-spd), so
// an image name is only ever a name. Input is /dev/null, so a password
// prompt ends at once, and the locale is UTF-8, so file names are decoded
// as UTF-8.
//
// Extraction makes no symbolic links (-snl-): 7-Zip would rewrite absolute
// targets and refuse any target with "..", so the tool makes the links
// itself from the technical listing, with their targets as stored.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::hdiutil {

struct SevenZipResult {
    int status = 0;
    std::string output;
    std::string error;
    // streamItem: the reader had what it wanted before 7-Zip ended;
    // extract: what 7-Zip wrote went past the bound it was given.
    bool stopped = false;
    // The first "ERROR: ..." text 7-Zip printed, without the prefix, or
    // the line after a "System ERROR:".
    std::string firstErrorMessage() const;
    // 7-Zip could not write for want of space (its "errno=28" / "errno=122"
    // system errors: no space left, disk quota exceeded).
    bool ranOutOfSpace() const;
};

class SevenZip {
public:
    static std::optional<SevenZip> locate();
    explicit SevenZip(std::filesystem::path executable) : executable_(std::move(executable)) {}

    const std::filesystem::path& executable() const { return executable_; }

    // `x` of the image into directory, which must exist. Before extracting,
    // 7-Zip prints what it opened in the same form as `l -slt`: each nested
    // archive with its type and comment, and the item of the outer one that
    // holds the next (parseImageListing reads it). withinBound is asked
    // every few milliseconds while 7-Zip runs (or after as long as it took
    // last, if longer), and once after: when it
    // returns false, 7-Zip is stopped at once and stopped is set (status is
    // 7-Zip's own). Throws std::system_error when 7-Zip cannot be started.
    SevenZipResult extract(const std::filesystem::path& image, const std::filesystem::path& directory,
                           const std::function<bool()>& withinBound) const;
    // `x -tDmg -so` of one item of a UDIF image (a partition): the item's
    // bytes, front to back, go to sink as 7-Zip decodes them, chunk after
    // chunk, so its memory stays small whatever the image's size. When sink returns false,
    // 7-Zip is stopped at once (it is not waited for to the item's end):
    // the result's status is then 0 and stopped is set. Throws
    // std::system_error when 7-Zip cannot be started or its output read.
    SevenZipResult streamItem(const std::filesystem::path& image, const std::string& item,
                              const std::function<bool(std::string_view)>& sink) const;
    // `l -slt`: every item of the innermost archive with its mode and link
    // target (parseImageListing reads it).
    SevenZipResult list(const std::filesystem::path& image) const;

private:
    SevenZipResult run(std::vector<std::string> arguments) const;

    std::filesystem::path executable_;
};

}  // namespace nvk::hdiutil
