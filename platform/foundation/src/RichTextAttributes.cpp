/*
 * Hashes attribute values and whole attribute collections, and merges one container into another.
 * Both hashes fold their parts into a running seed through mix, the collection hash calling the
 * value hash for each entry.
 */
#include "nvk/RichTextAttributes.h"

#include <functional>

namespace nvk {

NSTextAttachment::~NSTextAttachment() = default;

namespace rich_text_attributes_detail {

// The shifted seed makes the result depend on order, so swapping two unequal parts, such as red
// and green, normally changes the hash.
void mix(std::size_t& seed, std::size_t value) noexcept {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

std::size_t hashDouble(double d) noexcept { return std::hash<double>{}(d); }

}  // namespace rich_text_attributes_detail

std::size_t hashValue(const AttributeValue& value) noexcept {
    using rich_text_attributes_detail::hashDouble;
    using rich_text_attributes_detail::mix;
    // Starting from the variant index gives values of different types different seeds, even when
    // their contents hash alike.
    std::size_t seed = value.index();
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Color>) {
                mix(seed, hashDouble(v.red));
                mix(seed, hashDouble(v.green));
                mix(seed, hashDouble(v.blue));
                mix(seed, hashDouble(v.alpha));
            } else if constexpr (std::is_same_v<T, RichTextFont>) {
                mix(seed, std::hash<std::string>{}(v.familyName));
                mix(seed, hashDouble(v.pointSize));
                mix(seed, v.symbolicTraits);
                // An absent weight adds nothing to the seed, as does an absent language hint
                // below.
                if (v.weight) mix(seed, hashDouble(*v.weight));
            } else if constexpr (std::is_same_v<T, PresentationIntent>) {
                for (const auto& c : v.components) {
                    mix(seed, static_cast<std::size_t>(c.kind));
                    mix(seed, static_cast<std::size_t>(c.identity));
                    mix(seed, static_cast<std::size_t>(c.value));
                    if (c.languageHint) mix(seed, std::hash<std::string>{}(*c.languageHint));
                }
            } else {
                // Any other alternative of the variant needs a std::hash specialisation, or this
                // does not compile.
                mix(seed, std::hash<T>{}(v));
            }
        },
        value);
    return seed;
}

std::size_t hashValue(const Attributes& attributes) noexcept {
    std::size_t seed = attributes.size();
    // Entries are mixed in iteration order, so equal collections hash alike only if they iterate
    // alike.
    for (const auto& [name, value] : attributes) {
        rich_text_attributes_detail::mix(seed, std::hash<std::string>{}(name));
        rich_text_attributes_detail::mix(seed, hashValue(value));
    }
    return seed;
}

void AttributeContainer::merge(const AttributeContainer& other, MergePolicy policy) {
    for (const auto& [name, value] : other.values_) {
        // With keepNew the other container's value replaces one of the same name; otherwise
        // emplace leaves the existing value alone and adds only missing names.
        if (policy == MergePolicy::keepNew) {
            values_.insert_or_assign(name, value);
        } else {
            values_.emplace(name, value);
        }
    }
}

}  // namespace nvk
