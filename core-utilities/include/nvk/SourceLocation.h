#pragma once
// The call site that log entries, assertions, flag reads and metrics carry.
//
// `file` is "<module>/<file name>" (the module is the folder that holds the
// file's src/, include/, tests/ or bench/ folder), `line` the line, and
// `function` the calling function spelled as the original system spells it
// ("init(log:)", "startDownload()"). Call sites write
//     NVK_HERE("startDownload()")
// and the compiler supplies the file and line; the file identifier is
// computed at compile time.

#include "nvk/Hashing.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>

namespace nvk {

struct SourceLocation {
    std::string file;
    std::uint64_t line = 0;
    std::string function;

    SourceLocation() = default;
    SourceLocation(std::string fileID, std::uint64_t lineNumber, std::string functionText)
        : file(std::move(fileID)), line(lineNumber), function(std::move(functionText)) {}

    // From a std::source_location: the function text is the compiler's own
    // spelling. For call sites that cannot spell their function by hand.
    static SourceLocation fromStd(const std::source_location& location);

    friend bool operator==(const SourceLocation&, const SourceLocation&) = default;
};

namespace detail {

struct FileIDParts {
    std::string_view module;
    std::string_view fileName;
};

constexpr bool isModuleMarker(std::string_view component) {
    return component == "src" || component == "include" || component == "tests" || component == "bench";
}

// Splits a compiler path into the module folder and the file name.
constexpr FileIDParts fileIDParts(std::string_view path) {
    const auto lastSlash = path.find_last_of('/');
    if (lastSlash == std::string_view::npos) return {{}, path};
    const std::string_view fileName = path.substr(lastSlash + 1);
    std::string_view directory = path.substr(0, lastSlash);
    std::string_view parent;  // the directory right above the file
    std::string_view previous;
    bool first = true;
    while (!directory.empty()) {
        const auto slash = directory.find_last_of('/');
        const std::string_view component =
            slash == std::string_view::npos ? directory : directory.substr(slash + 1);
        if (first) {
            parent = component;
            first = false;
        }
        if (isModuleMarker(previous) && !component.empty()) return {component, fileName};
        previous = component;
        if (slash == std::string_view::npos) break;
        directory = directory.substr(0, slash);
    }
    return {parent, fileName};
}

template <std::size_t N>
struct FileID {
    std::array<char, N> text{};
    std::size_t size = 0;
    constexpr std::string_view view() const { return {text.data(), size}; }
};

template <std::size_t N>
constexpr FileID<N + 1> makeFileID(const char (&path)[N]) {
    const auto parts = fileIDParts(std::string_view(path, N - 1));
    FileID<N + 1> id;
    for (char c : parts.module) id.text[id.size++] = c;
    if (!parts.module.empty()) id.text[id.size++] = '/';
    for (char c : parts.fileName) id.text[id.size++] = c;
    return id;
}

}  // namespace detail

// The module-relative file identifier of a path, computed at run time.
std::string fileID(std::string_view path);

}  // namespace nvk

template <>
struct std::hash<nvk::SourceLocation> {
    std::size_t operator()(const nvk::SourceLocation& location) const noexcept {
        std::size_t seed = 0;
        nvk::hashCombine(seed, location.file);
        nvk::hashCombine(seed, location.line);
        nvk::hashCombine(seed, location.function);
        return seed;
    }
};

// The calling file's identifier as a std::string_view with static storage.
#define NVK_FILE_ID                                                                        \
    ([]() -> std::string_view {                                                            \
        static constexpr auto nvkFileID = ::nvk::detail::makeFileID(__FILE__);             \
        return nvkFileID.view();                                                           \
    }())

// A SourceLocation for this line with the given function text.
#define NVK_HERE(function) \
    ::nvk::SourceLocation(std::string(NVK_FILE_ID), static_cast<std::uint64_t>(__LINE__), function)
