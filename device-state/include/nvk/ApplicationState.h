#pragma once
// The application's state as telemetry and request metrics record it.
// inactive carries whether the application is on its way to active; two
// inactive values are equal only when that flag is too.

#include <string_view>

namespace nvk {

class ApplicationState {
public:
    enum class Kind { inactive, active, background, unknown };

    static constexpr ApplicationState inactive(bool isBecomingActive = false) {
        return ApplicationState(Kind::inactive, isBecomingActive);
    }
    static constexpr ApplicationState active() { return ApplicationState(Kind::active, false); }
    static constexpr ApplicationState background() { return ApplicationState(Kind::background, false); }
    static constexpr ApplicationState unknown() { return ApplicationState(Kind::unknown, false); }

    constexpr Kind kind() const { return kind_; }
    constexpr bool isBecomingActive() const { return becomingActive_; }

    // inactive-and-becoming-active counts as active.
    constexpr ApplicationState normalized() const {
        return kind_ == Kind::inactive && becomingActive_ ? active() : *this;
    }
    // "inactive", "becoming_active", "active", "background", "unknown".
    std::string_view textValue() const;

    friend constexpr bool operator==(ApplicationState, ApplicationState) = default;

private:
    constexpr ApplicationState(Kind kind, bool becomingActive) : kind_(kind), becomingActive_(becomingActive) {}
    Kind kind_;
    bool becomingActive_;
};

}  // namespace nvk
