#pragma once
// How long a container keeps what a registration produces.
//
// - No scope (the default of a container without a default scope): every
//   resolution calls the factory and returns a new product.
// - Scope::singleton(): one product per (key, type) for the whole process,
//   whichever container resolves it.
// - A cached scope (Scope::makeCached()): one product per (container
//   manager, scope, key, type), kept until the manager is reset or released.
//   Every cached scope has its own identity, so two of them never share
//   products; per-user and per-account containers use one as the default
//   scope of their managers.
//
// Scope objects are immutable and may be shared across threads.

#include <cstdint>
#include <memory>

namespace nvk {

class Scope {
public:
    enum class Kind { singleton, cached };

    static const std::shared_ptr<const Scope>& singleton();
    static std::shared_ptr<const Scope> makeCached();

    Kind kind() const noexcept { return kind_; }
    bool isSingleton() const noexcept { return kind_ == Kind::singleton; }
    // Unique for the life of the process; never reused.
    std::uint64_t identifier() const noexcept { return identifier_; }

    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    explicit Scope(Kind kind);

    Kind kind_;
    std::uint64_t identifier_;
};

}  // namespace nvk
