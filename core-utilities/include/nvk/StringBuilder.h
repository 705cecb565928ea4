#pragma once
// StringBuilder: the steps through which a text is written as a sequence
// of statements. Components are concatenated in order with no separator;
// an absent optional component contributes the empty text.
//   StringBuilder::build("Hello", maybeName, "!")

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvk {

struct StringBuilder {
    static std::string buildExpression(std::string component) { return component; }

    template <class... Components>
        requires(std::convertible_to<const Components&, std::string_view> && ...)
    static std::string buildBlock(const Components&... components) {
        std::string result;
        result.reserve((std::string_view(components).size() + ... + 0));
        (result.append(std::string_view(components)), ...);
        return result;
    }

    static std::string buildArray(const std::vector<std::string>& components) {
        std::string result;
        for (const auto& c : components) result += c;
        return result;
    }

    static std::string buildOptional(const std::optional<std::string>& component) {
        return component ? *component : std::string();
    }

    static std::string buildEither(std::string component) { return component; }

    // Each part: anything convertible to std::string_view, an optional of
    // std::string or std::string_view, or std::nullopt.
    template <class... Parts>
    static std::string build(const Parts&... parts) {
        std::string result;
        (append(result, parts), ...);
        return result;
    }

private:
    template <class Part>
    static void append(std::string& result, const Part& part) {
        if constexpr (std::same_as<Part, std::nullopt_t>) {
            return;
        } else if constexpr (requires { part.has_value(); *part; }) {
            if (part) result.append(std::string_view(*part));
        } else {
            result.append(std::string_view(part));
        }
    }
};

}  // namespace nvk
