#pragma once
// Something that can be cancelled: a subscription, a running job. cancel()
// may be called from any thread, any number of times; only the first call
// has an effect.

namespace nvk {

class Cancellable {
public:
    virtual ~Cancellable() = default;
    virtual void cancel() = 0;

protected:
    Cancellable() = default;
    Cancellable(const Cancellable&) = default;
    Cancellable& operator=(const Cancellable&) = default;
};

}  // namespace nvk
