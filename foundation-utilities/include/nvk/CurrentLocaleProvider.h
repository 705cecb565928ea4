#pragma once
// Where code asks for the current locale, so that tests can pin it. The
// date counterpart, CurrentDateProvider, lives in build-info.

#include "nvk/CurrentDateProvider.h"
#include "nvk/Locale.h"

namespace nvk {

class CurrentLocaleProvider {
public:
    virtual ~CurrentLocaleProvider() = default;
    virtual Locale locale() const = 0;
};

// The user's current locale (Locale::current()), read afresh on every call.
// Stateless; safe from any thread.
class DefaultCurrentLocaleProvider final : public CurrentLocaleProvider {
public:
    Locale locale() const override { return Locale::current(); }
};

}  // namespace nvk
