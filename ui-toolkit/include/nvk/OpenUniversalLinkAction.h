#pragma once
// The environment's action for opening universal links (a link that an
// installed application claims). The desktop has no such claim, so every
// call fails with universalLinksNotSupported once on the main executor;
// the URL is not used. Callable from any thread; the failure is raised on
// the main executor.

#include <cstdint>
#include <string>
#include <string_view>

#include "nvk/Async.h"

namespace nvk {

struct OpenUniversalLinkAction {
    struct Error {
        static constexpr std::string_view errorDomain = "UIToolkit.OpenUniversalLinkAction.Error";
        enum class Case { applicationNotFound, universalLinksNotSupported };
        Case kind = Case::universalLinksNotSupported;
        std::int64_t errorCode() const { return static_cast<std::int64_t>(kind); }
        friend bool operator==(const Error&, const Error&) = default;
    };

    // Throws TypedError<Error> with universalLinksNotSupported.
    Async<void> operator()(std::string url) const;

    friend bool operator==(const OpenUniversalLinkAction&, const OpenUniversalLinkAction&) { return true; }
};

struct OpenUniversalLinkKey {
    using Value = OpenUniversalLinkAction;
    static Value defaultValue() { return {}; }
};

}  // namespace nvk

template <>
struct std::hash<nvk::OpenUniversalLinkAction::Error> {
    std::size_t operator()(const nvk::OpenUniversalLinkAction::Error& e) const noexcept {
        return std::hash<int>{}(static_cast<int>(e.kind));
    }
};
