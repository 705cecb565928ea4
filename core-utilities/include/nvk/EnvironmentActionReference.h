#pragma once
// The interface of action handles published in the view environment
// (dismiss, open URL). Equality decides whether a view sees a new handle:
// by default two handles are equal only when both are enabled and carry
// the same identifier; a disabled handle equals nothing, itself included.

#include "nvk/RandomID.h"

namespace nvk {

class EnvironmentActionReference {
public:
    virtual ~EnvironmentActionReference() = default;

    virtual bool environmentActionReferenceEnabled() const = 0;
    virtual RandomID id() const = 0;

    // Conformers that need another equality override this.
    virtual bool isEqual(const EnvironmentActionReference& other) const {
        if (environmentActionReferenceEnabled() != other.environmentActionReferenceEnabled()) {
            return false;
        }
        if (!environmentActionReferenceEnabled()) return false;
        return id() == other.id();
    }

    friend bool operator==(const EnvironmentActionReference& a, const EnvironmentActionReference& b) {
        return a.isEqual(b);
    }
};

}  // namespace nvk
