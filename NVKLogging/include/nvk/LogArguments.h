#pragma once
// The argument types of the log entry points. They let a caller hand over
// a message, a key prefix or attributes either ready-made or as a producer
// that runs only when the entry passes the log's gates, so that a refused
// entry formats no text and builds no dictionary.
//
// Lifetime: producers (lambdas) are referenced, not copied, and texts given
// as const char*, std::string_view or an lvalue std::string are viewed, not
// copied: build these arguments in the call expression itself. Rvalue
// strings and dictionaries are moved in and owned.

#include "nvk/Error.h"
#include "nvk/LogAttributes.h"
#include "nvk/SourceLocation.h"

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace nvk {

namespace detail {

// A non-owning reference to a callable returning R.
template <class R>
class ProducerRef {
public:
    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, ProducerRef> && std::invocable<F&>)
    ProducerRef(F&& producer) noexcept  // NOLINT(google-explicit-constructor)
        : object_(static_cast<const void*>(std::addressof(producer))),
          call_([](const void* object) -> R {
              return std::invoke(*static_cast<std::remove_reference_t<F>*>(const_cast<void*>(object)));
          }) {}

    R operator()() const { return call_(object_); }

private:
    const void* object_;
    R (*call_)(const void*);
};

}  // namespace detail

// A text given now or produced on demand.
class LogText {
public:
    LogText(const char* text) : value_(std::string_view(text)) {}
    LogText(std::string_view text) : value_(text) {}
    LogText(const std::string& text) : value_(std::string_view(text)) {}
    LogText(std::string&& text) : value_(std::move(text)) {}
    template <class F>
        requires(!std::is_convertible_v<F, std::string_view> && !std::same_as<std::remove_cvref_t<F>, LogText> &&
                 std::invocable<F&> && std::convertible_to<std::invoke_result_t<F&>, std::string>)
    LogText(F&& producer)  // NOLINT(google-explicit-constructor)
        : value_(detail::ProducerRef<std::string>(producer)) {}

    // Runs the producer, if any; call at most once per entry.
    std::string resolve() const;
    // Appends the text to out (for a producer: its result).
    void appendTo(std::string& out) const;

private:
    std::variant<std::string_view, std::string, detail::ProducerRef<std::string>> value_;
};

// Attributes given now, produced on demand, or none.
class LazyLogAttributes {
public:
    LazyLogAttributes() = default;
    LazyLogAttributes(std::nullopt_t) {}
    LazyLogAttributes(LogAttributes attributes) : value_(std::move(attributes)) {}
    LazyLogAttributes(std::optional<LogAttributes> attributes) {
        if (attributes) value_ = std::move(*attributes);
    }
    LazyLogAttributes(std::initializer_list<LogAttributes::value_type> entries) : value_(LogAttributes(entries)) {}
    template <class F>
        requires(!std::same_as<std::remove_cvref_t<F>, LazyLogAttributes> && std::invocable<F&> &&
                 std::convertible_to<std::invoke_result_t<F&>, std::optional<LogAttributes>>)
    LazyLogAttributes(F&& producer)  // NOLINT(google-explicit-constructor)
        : value_(detail::ProducerRef<std::optional<LogAttributes>>(producer)) {}

    bool isNone() const noexcept { return std::holds_alternative<std::monostate>(value_); }

    // The attributes (running the producer, if any); moves owned ones out.
    std::optional<LogAttributes> resolve();

private:
    std::variant<std::monostate, LogAttributes, detail::ProducerRef<std::optional<LogAttributes>>> value_;
};

// Where a call was made, without building any text: file and function are
// viewed until the entry passes its gates. By default the compiler's
// location (entry points default to std::source_location::current(),
// with the compiler's spelling of the function); NVK_LOG_SITE
// gives the hand-written function text of the original, and a
// SourceLocation converts too.
class LogCallSite {
public:
    LogCallSite(const std::source_location& location) noexcept
        : file_(location.file_name()),
          line_(location.line()),
          function_(location.function_name()),
          fileIsPath_(true) {}
    LogCallSite(const SourceLocation& location) noexcept
        : file_(location.file), line_(location.line), function_(location.function) {}
    constexpr LogCallSite(std::string_view fileID, std::uint64_t line, std::string_view function) noexcept
        : file_(fileID), line_(line), function_(function) {}

    std::uint64_t line() const noexcept { return line_; }
    // Builds the owned form (module-slash-file file identifier).
    SourceLocation sourceLocation() const;

private:
    std::string_view file_;
    std::uint64_t line_;
    std::string_view function_;
    bool fileIsPath_ = false;
};

}  // namespace nvk

// A call site with the caller's file identifier and line and the given
// function text, e.g. NVK_LOG_SITE("startDownload()"). Allocates nothing.
#define NVK_LOG_SITE(function) \
    ::nvk::LogCallSite(NVK_FILE_ID, static_cast<std::uint64_t>(__LINE__), std::string_view(function))
