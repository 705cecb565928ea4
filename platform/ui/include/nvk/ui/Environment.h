#pragma once
// Environment values: typed keys with defaults, per-key equality and
// overrides for a subtree. An EnvironmentValues is an immutable, shared
// chain of overrides; setting a value makes a new head, so copies are
// cheap and a subtree's environment shares its parent's entries.
//
// A key is a type:
//   struct IsLoadingKey {
//       using Value = bool;
//       static Value defaultValue() { return false; }
//       // optional: static bool equal(const Value&, const Value&);
//   };
// The key's `equal` (else operator==) decides whether a view that read the
// key is re-evaluated when the value changes; it may be non-reflexive.

#include <concepts>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace nvk::ui {

template <class K>
concept EnvironmentKey = requires {
    typename K::Value;
    { K::defaultValue() } -> std::convertible_to<typename K::Value>;
};

namespace detail {
template <class K>
struct EnvKeyTag {
    static inline const char id = 0;
};
template <class K>
bool envValuesEqual(const typename K::Value& a, const typename K::Value& b) {
    if constexpr (requires { K::equal(a, b); }) {
        return K::equal(a, b);
    } else if constexpr (std::equality_comparable<typename K::Value>) {
        return a == b;
    } else {
        return false;
    }
}
}  // namespace detail

class EnvironmentValues {
public:
    template <EnvironmentKey K>
    const typename K::Value& get() const {
        for (const Entry* e = head_.get(); e; e = e->next.get()) {
            if (e->key == &detail::EnvKeyTag<K>::id)
                return static_cast<const ValueEntry<typename K::Value>*>(e)->value;
        }
        static const typename K::Value fallback = K::defaultValue();
        return fallback;
    }

    template <EnvironmentKey K>
    void set(typename K::Value value) {
        push(&detail::EnvKeyTag<K>::id, new ValueEntry<typename K::Value>(std::move(value)));
    }

    template <EnvironmentKey K>
    EnvironmentValues with(typename K::Value value) const {
        EnvironmentValues copy = *this;
        copy.set<K>(std::move(value));
        return copy;
    }

    // Whether two values share the same entries (a cheap identity test).
    bool identical(const EnvironmentValues& other) const { return head_ == other.head_; }

    template <EnvironmentKey K>
    static bool keyEqual(const EnvironmentValues& a, const EnvironmentValues& b) {
        return detail::envValuesEqual<K>(a.get<K>(), b.get<K>());
    }

private:
    // One allocation per override, and the chain's shared pointers are of
    // one type for every key: a key adds only its entry's constructor and
    // destructor to a unit that sets it, not a shared-pointer control block.
    struct Entry {
        virtual ~Entry();
        const void* key = nullptr;
        std::shared_ptr<const Entry> next;
    };
    template <class V>
    struct ValueEntry final : Entry {
        explicit ValueEntry(V v) : value(std::move(v)) {}
        const V value;
    };
    // Makes `entry` (owned from here on, even if this throws) the new head.
    void push(const void* key, Entry* entry);
    std::shared_ptr<const Entry> head_;
};

// Reads a key: used by a view that records which keys it depends on.
using EnvironmentKeyComparator = bool (*)(const EnvironmentValues&, const EnvironmentValues&);
template <EnvironmentKey K>
const void* environmentKeyId() {
    return &detail::EnvKeyTag<K>::id;
}

}  // namespace nvk::ui
