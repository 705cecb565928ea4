#pragma once
// Coding keys and coding paths: where in a coded value a decoder or encoder
// stands. Keys of keyed containers carry only text; the elements of unkeyed
// containers are the keys "Index 0", "Index 1", ... with the integer too.
// Plain immutable values; safe from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nvk {

struct CodingKey {
    std::string stringValue;
    std::optional<std::int64_t> intValue;

    // "Index <n>" with the integer value n.
    static CodingKey index(std::size_t n);

    // CodingKeys(stringValue: "<text>", intValue: <integer or nil>)
    std::string description() const;

    friend bool operator==(const CodingKey&, const CodingKey&) = default;
};

using CodingPath = std::vector<CodingKey>;

// The keys' texts joined with ".", "" for the empty path.
std::string codingPathDescription(const CodingPath& path);

// The platform coders' key conversions (the JSON coders' snake-case key
// strategies). To snake case: words start at each upper-case letter, a run
// of capitals is one word up to the capital that starts a lower-case word
// ("myURLProperty" is "my_url_property"), words are lower-cased and joined
// with "_". From snake case: leading and trailing "_" are kept, the rest is
// split at "_"; one piece stays as written, several become lower camel case
// ("request_id" is "requestId"). Letter cases follow Unicode.
std::string convertToSnakeCase(std::string_view key);
std::string convertFromSnakeCase(std::string_view key);

}  // namespace nvk
