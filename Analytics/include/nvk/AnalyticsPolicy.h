#pragma once
// The process-wide gate of the track operations. isEnabled() is asked while
// the facade's policy lock is held, on the tracking thread: it must be quick
// and must not call the analytics facade.

namespace nvk {

class AnalyticsPolicy {
public:
    virtual ~AnalyticsPolicy() = default;
    virtual bool isEnabled() const = 0;
};

// Lets everything pass.
class DefaultAnalyticsPolicy final : public AnalyticsPolicy {
public:
    bool isEnabled() const override { return true; }
};

}  // namespace nvk
