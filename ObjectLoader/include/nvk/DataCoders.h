#pragma once
// The coders a loader reads and writes item files with (`DataEncoder`,
// `DataDecoder`): the platform's property-list or JSON coder, forwarded
// unchanged. Loaders share one coder object between their copies.

#include "nvk/JSONDecoder.h"
#include "nvk/JSONEncoder.h"
#include "nvk/PropertyListCoders.h"

#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace nvk {

class DataEncoder {
public:
    explicit DataEncoder(PropertyListEncoder encoder) : coder_(std::move(encoder)) {}
    explicit DataEncoder(JSONEncoder encoder) : coder_(std::move(encoder)) {}

    template <class T>
    std::string encode(const T& value) const {
        return std::visit([&value](const auto& coder) { return coder.encode(value); }, coder_);
    }

private:
    std::variant<PropertyListEncoder, JSONEncoder> coder_;
};

class DataDecoder {
public:
    explicit DataDecoder(PropertyListDecoder decoder) : coder_(std::move(decoder)) {}
    explicit DataDecoder(JSONDecoder decoder) : coder_(std::move(decoder)) {}

    template <class T>
    T decode(std::string_view bytes) const {
        return std::visit([bytes](const auto& coder) { return coder.template decode<T>(bytes); }, coder_);
    }

private:
    std::variant<PropertyListDecoder, JSONDecoder> coder_;
};

}  // namespace nvk
