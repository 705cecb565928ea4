/*
 * Creates both kinds of scope and numbers them from one atomic counter; relaxed order is enough
 * because only the uniqueness of each number matters, not its timing.
 */
#include "nvk/Scope.h"

#include <atomic>

namespace nvk {

namespace {
std::atomic<std::uint64_t> nextScopeIdentifier{1};
}  // namespace

Scope::Scope(Kind kind) : kind_(kind), identifier_(nextScopeIdentifier.fetch_add(1, std::memory_order_relaxed)) {}

const std::shared_ptr<const Scope>& Scope::singleton() {
    static const std::shared_ptr<const Scope> scope(new Scope(Kind::singleton));
    return scope;
}

std::shared_ptr<const Scope> Scope::makeCached() {
    return std::shared_ptr<const Scope>(new Scope(Kind::cached));
}

}  // namespace nvk
