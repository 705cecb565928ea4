/*
 * Exercises typed and type-erased setting keys against in-memory suites, checking the values they
 * return, the raw objects left in the store and the lines logged under "settings". The table test
 * plants a raw property list and reads it back through a typed key. The other tests write through
 * the key, its binding or its erased form, and mostly look at the store directly. The journals are
 * shared by the whole process, so a test that compares log lines clears them before it starts.
 */
#include "SettingsTestSupport.h"

#include "nvk/SettingKey.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace setting_key_tests {

using namespace nvk;
using nvk::test_support::LogJournal;
using nvk::test_support::memorySuite;

struct ReadCase {
    const char* name;
    PropertyList stored;
    // Type erasure lets rows for keys of different value types share one vector.
    std::function<std::string(const UserDefaultsPtr&)> read;  // the value read, as text
    std::string expected;
    // Holds the message alone; the loop puts "error: " in front before comparing.
    std::string logged;  // "" when nothing is logged
};

// A plain int argument would be ambiguous between the integer, double and bool overloads, so
// callers pass the exact type.
std::string text(std::int64_t v) { return std::to_string(v); }
std::string text(double v) { return std::to_string(v); }
std::string text(bool v) { return v ? "true" : "false"; }
// Takes a std::string; a bare literal would pick the bool overload instead, because pointer to
// bool is a built-in conversion.
std::string text(const std::string& v) { return "'" + v + "'"; }
// Has to follow the scalar overloads: for built-in element types the call inside finds only what
// is declared before the template.
template <class T>
std::string text(const std::vector<T>& v) {
    std::string out = "[";
    // The comma follows each element, so {1, 2} becomes "[1,2,]" and an empty vector "[]".
    for (const auto& e : v) out += text(e) + ",";
    return out + "]";
}

// Builds a reader that makes a new key on each call, so nothing but the store carries over between
// reads. The default is captured by value because the reader outlives this call. The name "k" goes
// to both the key and its binding and must match the one the loop stores under. Callers spell out
// T, since a literal such as 1 would deduce int and {} nothing at all.
template <class T>
std::function<std::string(const UserDefaultsPtr&)> readWith(T defaultValue) {
    return [defaultValue](const UserDefaultsPtr& store) {
        return text(SettingKey<T>(
                        "k", store, SettingBinding<T>::userDefaults("k", defaultValue, store))
                        .value());
    };
}

TEST(SettingKeyTests, ReadsCastTheStoredObjectOrFallBackWithTheCastingMessage) {
    using Array = PropertyList::Array;
    // Where a conversion succeeds, the default differs from the result, so a fallback cannot pass
    // for a cast: true read as an integer gives 1 while the default is 5. Numbers convert only
    // when nothing is lost, so 2.0 gives 2 but 2.5 gives the default. Strings are not parsed, even
    // "7". One bad element rejects a whole array: 1 and "2" give the default [9,], not [1,].
    const std::vector<ReadCase> cases = {
        {"int from integer", PropertyList(7), readWith<std::int64_t>(1), "7", ""},
        {"int from string", PropertyList("7"), readWith<std::int64_t>(1), "1",
         "Error casting 7 for key k to type Int"},
        {"int from whole real", PropertyList(2.0), readWith<std::int64_t>(1), "2", ""},
        {"int from fraction", PropertyList(2.5), readWith<std::int64_t>(1), "1",
         "Error casting 2.5 for key k to type Int"},
        {"int from bool", PropertyList(true), readWith<std::int64_t>(5), "1", ""},
        {"double from integer", PropertyList(3), readWith<double>(0.5), text(3.0), ""},
        {"double from string", PropertyList("3.5"), readWith<double>(0.5), text(0.5),
         "Error casting 3.5 for key k to type Double"},
        {"bool from integer 1", PropertyList(1), readWith<bool>(false), "true", ""},
        {"bool from integer 2", PropertyList(2), readWith<bool>(false), "false",
         "Error casting 2 for key k to type Bool"},
        {"bool from string", PropertyList("true"), readWith<bool>(false), "false",
         "Error casting true for key k to type Bool"},
        {"string from number", PropertyList(4), readWith<std::string>("d"), "'d'",
         "Error casting 4 for key k to type String"},
        {"int array", PropertyList(Array{PropertyList(1), PropertyList(2)}),
         readWith<std::vector<std::int64_t>>({}), "[1,2,]", ""},
        {"int array with a string element", PropertyList(Array{PropertyList(1), PropertyList("2")}),
         readWith<std::vector<std::int64_t>>({9}), "[9,]",
         "Error casting (\n    1,\n    2\n) for key k to type Array<Int>"},
        {"string array from string", PropertyList("a"), readWith<std::vector<std::string>>({}), "[]",
         "Error casting a for key k to type Array<String>"},
    };
    auto& journal = LogJournal::installed();
    for (const auto& c : cases) {
        // Each row starts from an empty journal, because the checks below count exactly one line
        // after the first read and two after the second.
        journal.clear();
        auto store = memorySuite();
        store->set(c.stored, "k");
        EXPECT_EQ(c.read(store), c.expected) << c.name;
        auto lines = journal.lines("settings");
        if (c.logged.empty()) {
            EXPECT_TRUE(lines.empty()) << c.name;
        } else {
            EXPECT_EQ(lines, std::vector<std::string>{"error: " + c.logged}) << c.name;
            // The object stays, and every read repeats the message.
            EXPECT_EQ(store->object("k"), c.stored) << c.name;
            c.read(store);
            // One line from the read compared above and one from the repeat; looking at the raw
            // object adds none.
            EXPECT_EQ(journal.lines("settings").size(), 2u) << c.name;
        }
    }
    // The entry names the binding operation as its function.
    journal.clear();
    auto store = memorySuite();
    store->set(PropertyList("x"), "k");
    readWith<std::int64_t>(0)(store);
    // at(0) throws when nothing was logged, which fails the test instead of reading past the end.
    EXPECT_EQ(journal.entries().at(0).function, "userDefaults(key:defaultValue:store:)");
}

TEST(SettingKeyTests, DefaultsOptionalsStoredValueAndReset) {
    auto store = memorySuite();
    auto key = SettingKey<std::int64_t>::intKey("count", 3, store);
    EXPECT_EQ(key.value(), 3);
    // Tells an absent entry apart from a default: value() gives 3 here while storedValue() is
    // empty.
    EXPECT_FALSE(key.storedValue().has_value());
    key.setValue(5);
    EXPECT_EQ(key.storedValue(), 5);
    // The body edits a copy of the current value that is then written back, so 5 becomes 6.
    key.modify([](std::int64_t& v) { v += 1; });
    EXPECT_EQ(key.value(), 6);
    key.reset();
    EXPECT_EQ(key.value(), 3);

    auto optional = SettingKey<std::optional<std::string>>::optionalKey("name", store);
    EXPECT_FALSE(optional.value().has_value());
    optional.setValue(std::string("a"));
    EXPECT_EQ(*store->object("name")->string(), "a");
    // Writing nullopt removes the entry, which is why the plain string key on the same name then
    // gives its fallback.
    optional.setValue(std::nullopt);
    EXPECT_FALSE(store->object("name").has_value());
    EXPECT_EQ(SettingKey<std::string>::stringKey("name", "fallback", store).value(), "fallback");

    // A wrong-typed entry: storedValue is present and holds the default.
    store->set(PropertyList("nope"), "count");
    EXPECT_EQ(key.storedValue(), 3);

    auto url = SettingKey<URL>::urlKey("u", *URL::parse("https://a.example/"), store);
    EXPECT_EQ(url.value().absoluteString(), "https://a.example/");
    url.setValue(*URL::parse("https://b.example/x"));
    EXPECT_EQ(url.value().absoluteString(), "https://b.example/x");
}

// The body changes 1 to 9 before throwing. The 9 is stored and the exception still reaches the
// caller, so throwing from a body does not undo its edit.
TEST(SettingKeyTests, ModifyWritesBackWhenTheBodyThrows) {
    auto store = memorySuite();
    auto key = SettingKey<std::int64_t>::intKey("count", 1, store);
    EXPECT_THROW(key.modify([](std::int64_t& v) {
        v = 9;
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(key.value(), 9);
}

TEST(SettingKeyTests, LogoutClearsOnlyKeysThatResetAndResetClearsAll) {
    auto store = memorySuite();
    auto cleared = SettingKey<bool>::boolKey("a", false, store);
    auto kept = SettingKey<bool>::boolKey("b", false, store).notResettingOnLogout();
    // Both entries are written first, so an absent one later proves a removal. The checks ask the
    // store because a stored false and a missing entry would both read as false through the key.
    cleared.setValue(true);
    kept.setValue(true);
    std::vector<AnySettingKey> keys{AnySettingKey(cleared), AnySettingKey(kept)};
    AnySettingKey::handleLogout(keys);
    EXPECT_FALSE(store->object("a").has_value());
    EXPECT_TRUE(store->object("b").has_value());
    // A full reset ignores the logout opt-out and removes "b" as well.
    AnySettingKey::reset(keys);
    EXPECT_FALSE(store->object("b").has_value());

    EXPECT_TRUE(AnySettingKey(cleared).isBool());
    // An optional Boolean counts as Boolean too, and no stored value is needed to tell.
    EXPECT_TRUE(AnySettingKey(SettingKey<std::optional<bool>>::optionalKey("c", store)).isBool());
    EXPECT_FALSE(AnySettingKey(SettingKey<std::int64_t>::intKey("d", 0, store)).isBool());
}

// A stored value may be the person's own: sinks on this machine get the
// messages whole, sinks that send records off it get the value hidden.
TEST(SettingKeyTests, SettingValuesInMessagesAreHiddenFromRemoteSinks) {
    const std::string address = "alice.personal@example.com";
    auto& local = LogJournal::installed();
    auto& remote = LogJournal::remote();
    local.clear();
    remote.clear();
    auto store = memorySuite();
    store->set(PropertyList(address), "profile");
    // The stored text is no integer, so the read gives 3 and logs the first of the three lines
    // expected below.
    EXPECT_EQ(SettingKey<std::int64_t>::intKey("profile", 3, store).value(), 3);
    AnySettingKey count(SettingKey<std::int64_t>::intKey("count", 0, store));
    count.setValue(std::any(address));
    count.setValue(std::any());

    EXPECT_EQ(local.lines("settings"),
              (std::vector<std::string>{"error: Error casting " + address + " for key profile to type Int",
                                        "assertion: Attempted to set count to Optional(\"" + address + "\")",
                                        "assertion: Attempted to set count to nil"}));
    // The key name stays readable. The placeholder replaces the whole Optional("...") text, and
    // the nil line is the same in both journals because it carries no value.
    EXPECT_EQ(remote.lines("settings"),
              (std::vector<std::string>{"error: Error casting <private> for key profile to type Int",
                                        "assertion: Attempted to set count to <private>",
                                        "assertion: Attempted to set count to nil"}));
}

TEST(SettingKeyTests, ErasedWritesConvertOrReportTheAssertion) {
    auto& journal = LogJournal::installed();
    journal.clear();
    auto store = memorySuite();
    AnySettingKey count(SettingKey<std::int64_t>::intKey("count", 0, store));
    count.setValue(std::any(std::int64_t{4}));
    EXPECT_EQ(std::any_cast<std::int64_t>(count.value()), 4);
    // Wrapped as std::string explicitly, since std::any would otherwise hold a const char*. This
    // write and the empty one after it are refused, so the 4 stays.
    count.setValue(std::any(std::string("five")));
    count.setValue(std::any());
    EXPECT_EQ(store->object("count")->integer(), 4);
    EXPECT_EQ(journal.lines("settings"), (std::vector<std::string>{"assertion: Attempted to set count to Optional(\"five\")",
                                                                   "assertion: Attempted to set count to nil"}));

    AnySettingKey name(SettingKey<std::optional<std::string>>::optionalKey("name", store));
    name.setValue(std::any(std::string("x")));
    EXPECT_EQ(*store->object("name")->string(), "x");
    EXPECT_EQ(std::any_cast<std::optional<std::string>>(name.value()), "x");
    // An empty std::any clears an optional key, whereas the integer key above reports it as an
    // assertion.
    name.setValue(std::any());
    EXPECT_FALSE(store->object("name").has_value());
}

// A value stored through its raw string: {1, 2} is written as "1,2" and split at the first comma
// when read. Text without a comma gives nullopt, which the key turns into its default.
struct Pair {
    std::int64_t a = 0;
    std::int64_t b = 0;
    using RawValue = std::string;
    std::string rawValue() const { return std::to_string(a) + "," + std::to_string(b); }
    static std::optional<Pair> fromRawValue(const std::string& raw) {
        auto comma = raw.find(',');
        if (comma == std::string::npos) return std::nullopt;
        return Pair{std::stoll(raw.substr(0, comma)), std::stoll(raw.substr(comma + 1))};
    }
    friend bool operator==(const Pair&, const Pair&) = default;
};

TEST(SettingKeyTests, RawValuesAndProjectedMembers) {
    auto store = memorySuite();
    auto key = SettingKey<Pair>::rawValueKey("pair", Pair{}, store);
    key.setValue(Pair{1, 2});
    EXPECT_EQ(*store->object("pair")->string(), "1,2");
    store->set(PropertyList("garbage"), "pair");
    EXPECT_EQ(key.value(), Pair{});

    // Replaces the garbage entry, so that the projected write below starts from a known pair.
    key.setValue(Pair{1, 2});
    auto b = key.binding().projecting(&Pair::b);
    // Setting one member rewrites the whole pair: {1, 2} becomes {1, 7}, with the other member
    // kept.
    b.set(7);
    EXPECT_EQ(key.value(), (Pair{1, 7}));
    EXPECT_EQ(b.get(), 7);
}

}  // namespace setting_key_tests
