/*
 * Code that needs the display on asks for a token with a reason and gets a shared handle. The
 * token's virtual destructor lets an implementation tie an effect to its lifetime, though the one
 * here ties none.
 */
#pragma once
// Keeping the display awake. The desktop does not: DisabledIdleTimerService
// hands out tokens that only remember their reason.

#include "nvk/Container.h"
#include "nvk/Factory.h"

#include <memory>
#include <string>

namespace nvk {

class IdleTimerServiceToken {
public:
    virtual ~IdleTimerServiceToken() = default;
    virtual const std::string& reasonName() const = 0;
};

class IdleTimerService {
public:
    virtual ~IdleTimerService() = default;
    virtual std::shared_ptr<IdleTimerServiceToken> disableIdleTimer(std::string reasonName) = 0;
};

class DisabledIdleTimerService final : public IdleTimerService {
public:
    class Token final : public IdleTimerServiceToken {
    public:
        // The token owns its string, so the reference from reasonName() stays valid as long as the
        // token does.
        explicit Token(std::string reasonName) : reasonName_(std::move(reasonName)) {}
        const std::string& reasonName() const override { return reasonName_; }

    private:
        std::string reasonName_;
    };

    std::shared_ptr<IdleTimerServiceToken> disableIdleTimer(std::string reasonName) override {
        return std::make_shared<Token>(std::move(reasonName));
    }
};

// "idleTimerService", singleton.
inline Factory<std::shared_ptr<IdleTimerService>> idleTimerService(const Container& container = Container::shared()) {
    // The lambda builds the service; singleton scope then makes later resolves from the same
    // container return that one instance.
    return Factory<std::shared_ptr<IdleTimerService>>(
               container, "idleTimerService",
               []() -> std::shared_ptr<IdleTimerService> { return std::make_shared<DisabledIdleTimerService>(); })
        .singleton();
}

}  // namespace nvk
