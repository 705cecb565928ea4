#pragma once
// Builds nlohmann's tree from its SAX events, as the library's own DOM
// parser does, except for object keys: keys that are canonically
// equivalent (the platform's text equality, so "é" precomposed and "e" with
// a combining accent) are one member, as in the platform's dictionary. The
// first spelling stays and the last value wins, as for repeated keys.

#include "nvk/JSON.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nvk::detail {

class JSONTreeBuilder {
public:
    explicit JSONTreeBuilder(nlohmann::json& root) : root_(root) {}

    bool null();
    bool boolean(bool value);
    bool number_integer(std::int64_t value);
    bool number_unsigned(std::uint64_t value);
    bool number_float(double value, const std::string& text);
    bool string(std::string& value);
    bool binary(nlohmann::json::binary_t& value);
    bool start_object(std::size_t count);
    bool key(std::string& key);
    bool end_object();
    bool start_array(std::size_t count);
    bool end_array();
    template <class Exception>
    bool parse_error(std::size_t /*position*/, const std::string& /*token*/, const Exception& error) {
        throw error;
    }

private:
    struct Container {
        nlohmann::json* value;
        // Canonical form -> the member's spelling; made at the object's first
        // non-ASCII key (until then every key is its own canonical form).
        std::unique_ptr<std::map<std::string, std::string, std::less<>>> spellings;
    };

    nlohmann::json* put(nlohmann::json value);

    nlohmann::json& root_;
    std::vector<Container> open_;
    nlohmann::json* member_ = nullptr;
};

}  // namespace nvk::detail
