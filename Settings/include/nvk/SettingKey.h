#pragma once
// Typed settings in a user-defaults suite.
//
// A SettingKey names one entry: its key string, the suite holding it, a
// binding (get and set closures that turn the stored property-list object
// into the typed value and back) and whether logout clears it. Setting is
// the member form services keep; AnySettingKey erases the value type.
// There is no cache: every read goes to the suite, every write straight to
// it.
//
// Value kinds and the casts a read applies to the stored object (a cast
// never parses text, so a string never reads as a number):
//   String (std::string)        a string
//   Data (PropertyList::Data)   data
//   Int (std::int64_t)          an integer; a Boolean as 0 or 1; a real
//                               with an exact integer value
//   Double                      a real; an integer; a Boolean as 0 or 1
//   Bool                        a Boolean; an integer 0 or 1
//   Array<String|Int|Double|Bool>  an array whose every element casts
//   URL                         the suite's URL form (UserDefaults::url)
//   raw-representable           its raw value as above, then fromRawValue
// A read that finds no object gives the default (none for the optional
// forms). A read whose object does not cast logs "Error casting <object>
// for key <key> to type <type>" at error level on settingsLog() and gives
// the default; the object stays in the suite.
//
// Keys, bindings and settings are plain values and may be used from any
// thread; they rely on the suite's own thread safety.

#include "nvk/Log.h"
#include "nvk/PropertyList.h"
#include "nvk/URL.h"
#include "nvk/UserDefaults.h"

#include <any>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace nvk {

// `Log.settings`: the process-wide log "settings".
const Log& settingsLog();

using UserDefaultsPtr = std::shared_ptr<UserDefaults>;

// The platform's description of a stored object, as the messages quote it.
std::string settingObjectDescription(const PropertyList& object);

namespace detail {
// Reads the object under key; none when absent.
std::optional<PropertyList> settingObject(const UserDefaults& store, std::string_view key);
void reportSettingCastError(const PropertyList& object, std::string_view key, std::string_view typeName,
                            std::string_view function);
}  // namespace detail

// Cast and bridge of one stored value kind.
template <class T>
struct SettingObjectTraits;

template <>
struct SettingObjectTraits<std::string> {
    static constexpr std::string_view typeName = "String";
    static std::optional<std::string> cast(const PropertyList& object);
    static PropertyList object(const std::string& value) { return PropertyList(value); }
};
template <>
struct SettingObjectTraits<PropertyList::Data> {
    static constexpr std::string_view typeName = "Data";
    static std::optional<PropertyList::Data> cast(const PropertyList& object);
    static PropertyList object(const PropertyList::Data& value) { return PropertyList(value); }
};
template <>
struct SettingObjectTraits<std::int64_t> {
    static constexpr std::string_view typeName = "Int";
    static std::optional<std::int64_t> cast(const PropertyList& object);
    static PropertyList object(std::int64_t value) { return PropertyList(value); }
};
template <>
struct SettingObjectTraits<double> {
    static constexpr std::string_view typeName = "Double";
    static std::optional<double> cast(const PropertyList& object);
    static PropertyList object(double value) { return PropertyList(value); }
};
template <>
struct SettingObjectTraits<bool> {
    static constexpr std::string_view typeName = "Bool";
    static std::optional<bool> cast(const PropertyList& object);
    static PropertyList object(bool value) { return PropertyList(value); }
};
template <class E>
    requires(std::same_as<E, std::string> || std::same_as<E, std::int64_t> || std::same_as<E, double> ||
             std::same_as<E, bool>)
struct SettingObjectTraits<std::vector<E>> {
    static std::string typeNameText() { return "Array<" + std::string(SettingObjectTraits<E>::typeName) + ">"; }
    static std::optional<std::vector<E>> cast(const PropertyList& object) {
        const auto* array = object.array();
        if (!array) return std::nullopt;
        std::vector<E> out;
        out.reserve(array->size());
        for (const auto& element : *array) {
            auto value = SettingObjectTraits<E>::cast(element);
            if (!value) return std::nullopt;
            out.push_back(std::move(*value));
        }
        return out;
    }
    static PropertyList object(const std::vector<E>& value) {
        PropertyList::Array array;
        array.reserve(value.size());
        for (const auto& element : value) array.push_back(SettingObjectTraits<E>::object(element));
        return PropertyList(std::move(array));
    }
};

template <class T>
concept SettingObject = requires(const PropertyList& p, const T& v) {
    { SettingObjectTraits<T>::cast(p) } -> std::same_as<std::optional<T>>;
    { SettingObjectTraits<T>::object(v) } -> std::same_as<PropertyList>;
};

template <SettingObject T>
std::string settingTypeName() {
    if constexpr (requires { SettingObjectTraits<T>::typeName; }) {
        return std::string(SettingObjectTraits<T>::typeName);
    } else {
        return SettingObjectTraits<T>::typeNameText();
    }
}

// A type stored as its raw value: `RawValue`, rawValue() and
// fromRawValue(raw) (none when the raw value builds nothing).
template <class T>
concept SettingRawRepresentable = requires(const T& v) {
    typename T::RawValue;
    requires SettingObject<typename T::RawValue>;
    { v.rawValue() } -> std::convertible_to<typename T::RawValue>;
    { T::fromRawValue(std::declval<const typename T::RawValue&>()) } -> std::same_as<std::optional<T>>;
};

template <class T>
struct IsOptionalSetting : std::false_type {};
template <class T>
struct IsOptionalSetting<std::optional<T>> : std::true_type {};

template <class Value>
struct SettingBinding {
    std::function<Value()> get;
    std::function<void(const Value&)> set;

    // Stored objects (String, Data, Int, Double, Bool, arrays).
    static SettingBinding userDefaults(std::string key, Value defaultValue, UserDefaultsPtr store)
        requires SettingObject<Value>
    {
        return {[key, defaultValue, store]() -> Value {
                    auto object = detail::settingObject(*store, key);
                    if (!object) return defaultValue;
                    if (auto value = SettingObjectTraits<Value>::cast(*object)) return std::move(*value);
                    detail::reportSettingCastError(*object, key, settingTypeName<Value>(),
                                                   "userDefaults(key:defaultValue:store:)");
                    return defaultValue;
                },
                [key, store](const Value& value) { store->set(SettingObjectTraits<Value>::object(value), key); }};
    }

    // The optional form: none reads as none and writing none removes.
    static SettingBinding userDefaults(std::string key, UserDefaultsPtr store)
        requires(IsOptionalSetting<Value>::value && SettingObject<typename Value::value_type>)
    {
        using T = typename Value::value_type;
        return {[key, store]() -> Value {
                    auto object = detail::settingObject(*store, key);
                    if (!object) return std::nullopt;
                    if (auto value = SettingObjectTraits<T>::cast(*object)) return value;
                    detail::reportSettingCastError(*object, key, settingTypeName<T>(), "userDefaults(key:store:)");
                    return std::nullopt;
                },
                [key, store](const Value& value) {
                    store->set(value ? std::optional<PropertyList>(SettingObjectTraits<T>::object(*value))
                                     : std::nullopt,
                               key);
                }};
    }

    static SettingBinding userDefaultsURL(std::string key, URL defaultValue, UserDefaultsPtr store)
        requires std::same_as<Value, URL>
    {
        return {[key, defaultValue, store] { return store->url(key).value_or(defaultValue); },
                [key, store](const URL& value) { store->setURL(value, key); }};
    }
    static SettingBinding userDefaultsURL(std::string key, UserDefaultsPtr store)
        requires std::same_as<Value, std::optional<URL>>
    {
        return {[key, store] { return store->url(key); },
                [key, store](const std::optional<URL>& value) { store->setURL(value, key); }};
    }

    static SettingBinding userDefaultsRawValue(std::string key, Value defaultValue, UserDefaultsPtr store)
        requires SettingRawRepresentable<Value>
    {
        using Raw = typename Value::RawValue;
        return {[key, defaultValue, store]() -> Value {
                    auto object = detail::settingObject(*store, key);
                    if (!object) return defaultValue;
                    auto raw = SettingObjectTraits<Raw>::cast(*object);
                    if (!raw) {
                        detail::reportSettingCastError(*object, key, settingTypeName<Raw>(),
                                                       "userDefaultsRawValue(key:defaultValue:store:)");
                        return defaultValue;
                    }
                    if (auto value = Value::fromRawValue(*raw)) return std::move(*value);
                    return defaultValue;
                },
                [key, store](const Value& value) {
                    store->set(SettingObjectTraits<Raw>::object(Raw(value.rawValue())), key);
                }};
    }

    static SettingBinding userDefaultsRawValue(std::string key, UserDefaultsPtr store)
        requires(IsOptionalSetting<Value>::value && SettingRawRepresentable<typename Value::value_type>)
    {
        using T = typename Value::value_type;
        using Raw = typename T::RawValue;
        return {[key, store]() -> Value {
                    auto object = detail::settingObject(*store, key);
                    if (!object) return std::nullopt;
                    auto raw = SettingObjectTraits<Raw>::cast(*object);
                    if (!raw) {
                        detail::reportSettingCastError(*object, key, settingTypeName<Raw>(),
                                                       "userDefaultsRawValue(key:store:)");
                        return std::nullopt;
                    }
                    return T::fromRawValue(*raw);
                },
                [key, store](const Value& value) {
                    store->set(value ? std::optional<PropertyList>(SettingObjectTraits<Raw>::object(
                                           Raw(value->rawValue())))
                                     : std::nullopt,
                               key);
                }};
    }

    // A binding of one member: each member write reads the whole parent
    // value, replaces the member and writes the whole value back.
    template <class Member, class V = Value>
        requires std::is_class_v<V>
    SettingBinding<Member> projecting(Member V::*member) const {
        auto parent = *this;
        return {[parent, member] { return parent.get().*member; },
                [parent, member](const Member& value) {
                    Value whole = parent.get();
                    whole.*member = value;
                    parent.set(whole);
                }};
    }
};

template <class Value>
class SettingKey {
public:
    SettingKey(std::string key, UserDefaultsPtr store, SettingBinding<Value> binding)
        : key_(std::move(key)), store_(std::move(store)), binding_(std::move(binding)) {}

    // Construction forms; each clears at logout.
    static SettingKey stringKey(std::string key, std::string defaultValue, UserDefaultsPtr store)
        requires std::same_as<Value, std::string>
    {
        return objectKey(std::move(key), std::move(defaultValue), std::move(store));
    }
    static SettingKey dataKey(std::string key, PropertyList::Data defaultValue, UserDefaultsPtr store)
        requires std::same_as<Value, PropertyList::Data>
    {
        return objectKey(std::move(key), std::move(defaultValue), std::move(store));
    }
    static SettingKey intKey(std::string key, std::int64_t defaultValue, UserDefaultsPtr store)
        requires std::same_as<Value, std::int64_t>
    {
        return objectKey(std::move(key), defaultValue, std::move(store));
    }
    static SettingKey doubleKey(std::string key, double defaultValue, UserDefaultsPtr store)
        requires std::same_as<Value, double>
    {
        return objectKey(std::move(key), defaultValue, std::move(store));
    }
    static SettingKey boolKey(std::string key, bool defaultValue, UserDefaultsPtr store)
        requires std::same_as<Value, bool>
    {
        return objectKey(std::move(key), defaultValue, std::move(store));
    }
    // stringArrayKey, intArrayKey, doubleArrayKey, boolArrayKey.
    static SettingKey arrayKey(std::string key, Value defaultValue, UserDefaultsPtr store)
        requires(SettingObject<Value> && requires { typename Value::value_type; })
    {
        return objectKey(std::move(key), std::move(defaultValue), std::move(store));
    }
    static SettingKey urlKey(std::string key, URL defaultValue, UserDefaultsPtr store)
        requires std::same_as<Value, URL>
    {
        auto binding = SettingBinding<Value>::userDefaultsURL(key, std::move(defaultValue), store);
        return SettingKey(std::move(key), std::move(store), std::move(binding));
    }
    static SettingKey rawValueKey(std::string key, Value defaultValue, UserDefaultsPtr store)
        requires SettingRawRepresentable<Value>
    {
        auto binding = SettingBinding<Value>::userDefaultsRawValue(key, std::move(defaultValue), store);
        return SettingKey(std::move(key), std::move(store), std::move(binding));
    }
    // optionalStringKey, optionalDataKey, optionalIntKey, optionalDoubleKey,
    // optionalBoolKey.
    static SettingKey optionalKey(std::string key, UserDefaultsPtr store)
        requires(IsOptionalSetting<Value>::value && SettingObject<typename Value::value_type>)
    {
        auto binding = SettingBinding<Value>::userDefaults(key, store);
        return SettingKey(std::move(key), std::move(store), std::move(binding));
    }
    static SettingKey optionalURLKey(std::string key, UserDefaultsPtr store)
        requires std::same_as<Value, std::optional<URL>>
    {
        auto binding = SettingBinding<Value>::userDefaultsURL(key, store);
        return SettingKey(std::move(key), std::move(store), std::move(binding));
    }
    static SettingKey optionalRawValueKey(std::string key, UserDefaultsPtr store)
        requires(IsOptionalSetting<Value>::value && SettingRawRepresentable<typename Value::value_type>)
    {
        auto binding = SettingBinding<Value>::userDefaultsRawValue(key, store);
        return SettingKey(std::move(key), std::move(store), std::move(binding));
    }

    Value value() const { return binding_.get(); }
    void setValue(const Value& value) const { binding_.set(value); }
    // Reads, lets body change the copy and writes it back, also when body
    // throws.
    template <class Body>
    void modify(Body&& body) const {
        Value copy = value();
        try {
            std::forward<Body>(body)(copy);
        } catch (...) {
            setValue(copy);
            throw;
        }
        setValue(copy);
    }
    // None when the suite holds no object under the key.
    std::optional<Value> storedValue() const {
        if (!store_->object(key_)) return std::nullopt;
        return value();
    }
    void reset() const { store_->removeObject(key_); }
    SettingKey notResettingOnLogout() const {
        SettingKey copy = *this;
        copy.resetsOnLogout = false;
        return copy;
    }

    const std::string& key() const { return key_; }
    const UserDefaultsPtr& store() const { return store_; }
    const SettingBinding<Value>& binding() const { return binding_; }

    bool resetsOnLogout = true;

private:
    static SettingKey objectKey(std::string key, Value defaultValue, UserDefaultsPtr store) {
        auto binding = SettingBinding<Value>::userDefaults(key, std::move(defaultValue), store);
        return SettingKey(std::move(key), std::move(store), std::move(binding));
    }

    std::string key_;
    UserDefaultsPtr store_;
    SettingBinding<Value> binding_;
};

// `Setting`: the member form of a key.
template <class Value>
    requires std::equality_comparable<Value>
class Setting {
public:
    explicit Setting(SettingKey<Value> key) : key_(std::move(key)) {}

    Value wrappedValue() const { return key_.value(); }
    void setWrappedValue(const Value& value) const { key_.setValue(value); }
    template <class Body>
    void modify(Body&& body) const {
        key_.modify(std::forward<Body>(body));
    }
    std::optional<Value> storedValue() const { return key_.storedValue(); }
    const SettingKey<Value>& key() const { return key_; }

private:
    SettingKey<Value> key_;
};

namespace detail {
std::string describeAnySettingValue(const std::any& value);
void reportAnySettingAssignment(std::string_view key, const std::any& value);
}  // namespace detail

// A key with its value type erased. value() boxes the typed value (an
// optional value type is boxed as the std::optional itself); setValue()
// takes the value, its wrapped value for an optional key, or an empty
// std::any for nothing. A value that does not convert is not written and
// reports the assertion "Attempted to set <key> to <value>".
class AnySettingKey {
public:
    template <class Value>
    explicit AnySettingKey(SettingKey<Value> typed)
        : key_(typed.key()),
          isBool_(std::same_as<Value, bool> || std::same_as<Value, std::optional<bool>>),
          value_([typed] { return std::any(typed.value()); }),
          setValue_([typed](const std::any& given) {
              if (const auto* value = std::any_cast<Value>(&given)) {
                  typed.setValue(*value);
                  return;
              }
              if constexpr (IsOptionalSetting<Value>::value) {
                  using T = typename Value::value_type;
                  if (const auto* value = std::any_cast<T>(&given)) {
                      typed.setValue(Value(*value));
                      return;
                  }
                  if (!given.has_value()) {
                      typed.setValue(std::nullopt);
                      return;
                  }
              }
              detail::reportAnySettingAssignment(typed.key(), given);
          }),
          handleLogout_([typed] {
              if (typed.resetsOnLogout) typed.reset();
          }),
          reset_([typed] { typed.reset(); }) {}

    const std::string& key() const { return key_; }
    bool isBool() const { return isBool_; }
    std::any value() const { return value_(); }
    void setValue(const std::any& value) const { setValue_(value); }
    // Main thread.
    void handleLogout() const { handleLogout_(); }
    void reset() const { reset_(); }

    static void handleLogout(const std::vector<AnySettingKey>& keys) {
        for (const auto& key : keys) key.handleLogout();
    }
    static void reset(const std::vector<AnySettingKey>& keys) {
        for (const auto& key : keys) key.reset();
    }

private:
    std::string key_;
    bool isBool_;
    std::function<std::any()> value_;
    std::function<void(const std::any&)> setValue_;
    std::function<void()> handleLogout_;
    std::function<void()> reset_;
};

}  // namespace nvk
