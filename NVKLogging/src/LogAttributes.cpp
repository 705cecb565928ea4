/*
 * Gives attribute values their JSON form, their text form and their equality, each by visiting the
 * one variant that stores them. Arrays, dictionaries and type-erased values sit behind shared
 * pointers to const, so the visitors dereference those and recurse into nested elements. The free
 * functions work on whole dictionaries: one prefixes keys, one merges two dictionaries and one
 * drops absent values. A missing dictionary is kept distinct from an empty one throughout.
 */
#include "nvk/LogAttributes.h"

#include "nvk/AnyAttributeValue.h"
#include "nvk/TextualDescription.h"

#include "nvk/JSON.h"

#include <vector>

namespace nvk {

// Copies the dictionary into storage of its own, so later changes to the argument do not reach
// this value.
LogAttributeValue::LogAttributeValue(const LogAttributes& dictionary)
    : storage_(std::make_shared<const LogAttributes>(dictionary)) {}

LogAttributeValue::LogAttributeValue(const AnyAttributeValue& value)
    : storage_(std::make_shared<const AnyAttributeValue>(value)) {}

// The pointer is borrowed from the shared storage and must not outlive the values that hold it.
// Null means that another kind is stored.
const LogAttributeValue::Array* LogAttributeValue::arrayValue() const noexcept {
    const auto* array = std::get_if<std::shared_ptr<const Array>>(&storage_);
    return array ? array->get() : nullptr;
}

const LogAttributes* LogAttributeValue::dictionaryValue() const noexcept {
    const auto* dictionary = std::get_if<std::shared_ptr<const LogAttributes>>(&storage_);
    return dictionary ? dictionary->get() : nullptr;
}

const AnyAttributeValue* LogAttributeValue::anyValue() const noexcept {
    const auto* any = std::get_if<std::shared_ptr<const AnyAttributeValue>>(&storage_);
    return any ? any->get() : nullptr;
}

// Overwrites the target instead of adding to it, which is why each nested element is encoded into
// a fresh JSON value first. An exception from a type-erased value passes through to the caller and
// leaves the target partly filled.
void LogAttributeValue::encode(nlohmann::json& encoder) const {
    std::visit(
        [&](const auto& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::same_as<T, std::monostate>) {
                encoder = nullptr;
            } else if constexpr (std::same_as<T, std::shared_ptr<const Array>>) {
                encoder = nlohmann::json::array();
                for (const auto& element : *value) {
                    nlohmann::json nested;
                    element.encode(nested);
                    encoder.push_back(std::move(nested));
                }
            } else if constexpr (std::same_as<T, std::shared_ptr<const LogAttributes>>) {
                encoder = nlohmann::json::object();
                for (const auto& [key, element] : *value) {
                    nlohmann::json nested;
                    element.encode(nested);
                    encoder[key] = std::move(nested);
                }
            } else if constexpr (std::same_as<T, std::shared_ptr<const AnyAttributeValue>>) {
                value->encode(encoder);
            } else {
                encoder = value;
            }
        },
        storage_);
}

// Strings inside an array or dictionary are quoted, while a string on its own goes through
// describing. An empty array gives [] and an empty dictionary [:], so the two stay
// distinguishable.
std::string LogAttributeValue::description() const {
    return std::visit(
        [](const auto& value) -> std::string {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::same_as<T, std::monostate>) {
                return "nil";
            } else if constexpr (std::same_as<T, std::shared_ptr<const Array>>) {
                std::string text = "[";
                bool first = true;
                for (const auto& element : *value) {
                    if (!first) text += ", ";
                    first = false;
                    const auto* string = element.stringValue();
                    text += string ? detail::quoted(*string) : element.description();
                }
                return text + "]";
            } else if constexpr (std::same_as<T, std::shared_ptr<const LogAttributes>>) {
                if (value->empty()) return "[:]";
                std::string text = "[";
                bool first = true;
                for (const auto& [key, element] : *value) {
                    if (!first) text += ", ";
                    first = false;
                    const auto* string = element.stringValue();
                    text += detail::quoted(key) + ": " + (string ? detail::quoted(*string) : element.description());
                }
                return text + "]";
            } else if constexpr (std::same_as<T, std::shared_ptr<const AnyAttributeValue>>) {
                nlohmann::json encoded;
                try {
                    value->encode(encoded);
                } catch (const std::exception& error) {
                    return error.what();
                } catch (...) {
                    // Anything may be thrown; the text form itself never throws.
                    return "unencodable value";
                }
                // A value that encodes to a string appears without JSON quotes; anything else
                // appears as compact JSON, for example {"a":1}.
                return encoded.is_string() ? encoded.get<std::string>() : encoded.dump();
            } else {
                return describing(value);
            }
        },
        storage_);
}

bool operator==(const LogAttributeValue& a, const LogAttributeValue& b) {
    // Different kinds are never equal. This check must come first, because std::get below throws
    // when b holds another alternative than a.
    if (a.storage_.index() != b.storage_.index()) return false;
    return std::visit(
        [&](const auto& left) -> bool {
            using T = std::decay_t<decltype(left)>;
            const auto& right = std::get<T>(b.storage_);
            if constexpr (std::same_as<T, std::shared_ptr<const LogAttributeValue::Array>> ||
                          std::same_as<T, std::shared_ptr<const LogAttributes>>) {
                // Shared storage settles the answer without a walk; otherwise the contents are
                // compared, recursing through nested values.
                return left == right || *left == *right;
            } else {
                // For a type-erased value this compares pointers, not contents: two values built
                // separately from the same AnyAttributeValue are unequal, since each constructor
                // call allocates its own storage.
                return left == right;
            }
        },
        a.storage_);
}

void to_json(nlohmann::json& encoder, const LogAttributeValue& value) { value.encode(encoder); }

// With prefix "chat", the key "id" becomes "chat.id". If "chat.id" is already there, it keeps its
// value and the one under "id" is dropped. Missing attributes stay missing, and an empty
// dictionary comes back unchanged.
std::optional<LogAttributes> prefixedAttributes(std::optional<LogAttributes> attributes,
                                                const std::optional<std::string>& prefix) {
    if (!attributes) return std::nullopt;
    if (!prefix || attributes->empty()) return attributes;
    std::string dotted = *prefix;
    // Both "chat" and "chat." end up as "chat.", so a caller may pass either. An empty prefix
    // becomes "." and turns "id" into ".id".
    if (dotted.empty() || dotted.back() != '.') dotted += '.';
    // Nodes are moved, not copied. Keys that already carry the prefix stay
    // and win over a key that becomes equal to them once prefixed.
    LogAttributes& source = *attributes;
    std::vector<LogAttributes::node_type> renamed;
    for (auto it = source.begin(); it != source.end();) {
        if (it->first.starts_with(dotted)) {
            ++it;
        } else {
            // The iterator steps on before extract takes its node out, since extracting
            // invalidates iterators to that element. Insertion waits for the second loop, so this
            // scan never walks a container that is gaining entries.
            renamed.push_back(source.extract(it++));
        }
    }
    for (auto& node : renamed) {
        node.key().insert(0, dotted);
        source.insert(std::move(node));  // no-op when the key is taken
    }
    return attributes;
}

// Incoming wins on shared keys: base {a: 1, b: 2} with incoming {b: 3} gives {a: 1, b: 3}. Only
// the presence of a key counts, so an incoming key with an absent value still hides the one from
// base. The result is missing only when both sides are.
std::optional<LogAttributes> mergedAttributes(const std::optional<LogAttributes>& base,
                                              std::optional<LogAttributes> incoming) {
    if (!base) return incoming;
    if (!incoming) return base;
    // The incoming entries stay in place; base fills in the keys they lack.
    for (const auto& [key, value] : *base) incoming->try_emplace(key, value);
    return incoming;
}

// Looks at the top level only; absent values inside nested arrays or dictionaries are kept.
LogAttributes compactedAttributes(const LogAttributes& attributes) {
    LogAttributes result;
    for (const auto& [key, value] : attributes) {
        if (!value.isAbsent()) result.emplace(key, value);
    }
    return result;
}

}  // namespace nvk
