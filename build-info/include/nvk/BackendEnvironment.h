#pragma once
// The maker's back-end environment that the API client, certificate pinning
// and the settings store refer to. Only production exists.
//
// Coded form (the coding layer, and to_json/from_json over it): an object
// with the single key "production" whose value is an empty object.
// Decoding ignores unrecognised keys; zero or several recognised keys fail
// with DecodingError::typeMismatch (NSCocoaErrorDomain 4864) described
// "Invalid number of keys found, expected one."; a non-object (at the top or
// under "production") fails with the coding layer's type mismatch.
// BackendEnvironment::Auth0 has exactly the same form.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

namespace nvk {

class Decoder;
class Encoder;
template <class T>
struct CodingTraits;

class BackendEnvironment {
public:
    enum class Case { production };
    enum class Kind { production };
    // The identity service's environment.
    enum class Auth0 { production };

    static const BackendEnvironment production;

    constexpr BackendEnvironment() = default;
    constexpr explicit BackendEnvironment(Case value) : case_(value) {}

    constexpr Case value() const { return case_; }
    // Identifiable: the identifier is the value itself.
    constexpr BackendEnvironment id() const { return *this; }
    // "Production".
    std::string_view displayName() const;

    // [production] each.
    static std::span<const BackendEnvironment> all();
    static std::span<const Kind> kinds();
    static std::span<const Auth0> allAuth0();

    friend constexpr bool operator==(BackendEnvironment, BackendEnvironment) = default;

    static BackendEnvironment decode(Decoder& decoder);
    void encode(Encoder& encoder) const;

private:
    Case case_ = Case::production;
};

inline constexpr BackendEnvironment BackendEnvironment::production{BackendEnvironment::Case::production};

// Implemented by the settings layer, which reads the stored choice.
class BackendEnvironmentProviding {
public:
    virtual ~BackendEnvironmentProviding() = default;
    virtual BackendEnvironment backendEnvironment() const = 0;
};

template <>
struct CodingTraits<BackendEnvironment::Auth0> {
    static BackendEnvironment::Auth0 decode(Decoder& decoder);
    static void encode(BackendEnvironment::Auth0 value, Encoder& encoder);
};

void to_json(nlohmann::json& json, const BackendEnvironment& environment);
void from_json(const nlohmann::json& json, BackendEnvironment& environment);
void to_json(nlohmann::json& json, const BackendEnvironment::Auth0& environment);
void from_json(const nlohmann::json& json, BackendEnvironment::Auth0& environment);

}  // namespace nvk

template <>
struct std::hash<nvk::BackendEnvironment> {
    std::size_t operator()(nvk::BackendEnvironment environment) const noexcept {
        return static_cast<std::size_t>(environment.value());
    }
};
