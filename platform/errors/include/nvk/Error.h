#pragma once
// The one error model of the project. Every failure is thrown as an
// nvk::Error (or a subclass) carrying a domain and a code, like a bridged
// platform error, plus an optional description, string user info and an
// optional underlying error. Feature errors with payloads are thrown as
// TypedError<Payload> and read back with Error::as<Payload>().
//
// Errors that must be kept (request states, callbacks, results) are held
// as ErrorPtr: an immutable, shareable error that can be rethrown with its
// dynamic type through raise().

#include <concepts>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace nvk {

class Error;
using ErrorPtr = std::shared_ptr<const Error>;
using ErrorUserInfo = std::map<std::string, std::string>;

// Platform error domains the system compares with.
inline constexpr std::string_view kURLErrorDomain = "NSURLErrorDomain";
inline constexpr std::string_view kPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr std::string_view kCocoaErrorDomain = "NSCocoaErrorDomain";

class Error : public std::exception {
public:
    Error(std::string domain, std::int64_t code, std::string description = {},
          ErrorUserInfo userInfo = {}, ErrorPtr underlying = nullptr);
    ~Error() override;
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;

    const std::string& domain() const noexcept { return domain_; }
    std::int64_t code() const noexcept { return code_; }
    const ErrorUserInfo& userInfo() const noexcept { return userInfo_; }
    const ErrorPtr& underlying() const noexcept { return underlying_; }
    // The description given at construction, or "<domain> error <code>".
    const std::string& description() const noexcept { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // The extension point through which an error says it stands for a
    // cancelled operation. Only the built-in cancellation error and feature
    // errors that opt in answer true.
    virtual bool representsCancellation() const noexcept { return false; }

    // Rethrows a copy of this error with its dynamic type.
    [[noreturn]] virtual void raise() const;
    virtual ErrorPtr clone() const;

    // The typed payload when this is a TypedError<Payload>, else nullptr.
    template <class Payload>
    const Payload* as() const noexcept;

private:
    std::string domain_;
    std::int64_t code_;
    std::string description_;
    ErrorUserInfo userInfo_;
    ErrorPtr underlying_;
};

// What a payload type declares about itself:
//   static constexpr std::string_view errorDomain = "Module.TypeName";
//   std::int64_t errorCode() const;           // by default the case index
//   std::string errorDescription() const;     // optional
//   bool representsCancellation() const;      // optional
template <class Payload>
class TypedError final : public Error {
public:
    explicit TypedError(Payload payload)
        : Error(std::string(Payload::errorDomain), payload.errorCode(), describe(payload)),
          payload_(std::move(payload)) {}

    const Payload& payload() const noexcept { return payload_; }

    bool representsCancellation() const noexcept override {
        if constexpr (requires(const Payload& p) { { p.representsCancellation() } -> std::convertible_to<bool>; }) {
            return payload_.representsCancellation();
        } else {
            return false;
        }
    }
    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override { return std::make_shared<TypedError>(*this); }

private:
    static std::string describe(const Payload& p) {
        if constexpr (requires { { p.errorDescription() } -> std::convertible_to<std::string>; }) {
            return p.errorDescription();
        } else {
            return {};
        }
    }
    Payload payload_;
};

template <class Payload>
const Payload* Error::as() const noexcept {
    if (auto* typed = dynamic_cast<const TypedError<Payload>*>(this)) return &typed->payload();
    return nullptr;
}

// Throws a payload as a TypedError.
template <class Payload>
[[noreturn]] void raise(Payload payload) {
    throw TypedError<std::decay_t<Payload>>(std::move(payload));
}

template <class Payload>
ErrorPtr makeError(Payload payload) {
    return std::make_shared<TypedError<std::decay_t<Payload>>>(std::move(payload));
}

// The error a cancelled task throws.
class CancellationError final : public Error {
public:
    CancellationError();
    bool representsCancellation() const noexcept override { return true; }
    [[noreturn]] void raise() const override { throw *this; }
    ErrorPtr clone() const override { return std::make_shared<CancellationError>(*this); }
};

// Converts whatever was thrown into an ErrorPtr. nvk::Error keeps its
// dynamic type; std::system_error in the generic or system category becomes
// a POSIX-domain error; any other exception becomes domain
// "nvk.UnknownError" with its what() text.
ErrorPtr toError(std::exception_ptr thrown);

// Runs f and returns the thrown error, or nullptr when it returned.
template <class F>
ErrorPtr capture(F&& f) {
    try {
        std::forward<F>(f)();
        return nullptr;
    } catch (...) {
        return toError(std::current_exception());
    }
}

}  // namespace nvk
