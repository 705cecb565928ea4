/*
 * Fixes the identity rules of the reference types. A reference carries a value and a random
 * identifier, and equality and hashing look at the identifier alone; deriving a value may keep or
 * renew it, while a completed write through a mutable reference renews it. The weak box differs:
 * it holds no ownership, compares live objects by their own equality and reads as null once its
 * object is gone. Action references add an enabled flag that decides whether identifiers count at
 * all.
 */
#include "nvk/EnvironmentActionReference.h"
#include "nvk/MutableReference.h"
#include "nvk/Reference.h"
#include "nvk/WeakBox.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_set>
#include <vector>

namespace nvk {
namespace reference_tests {

TEST(RandomID, IsAVersion4UUID) {
    const RandomID id;
    const std::string text = id.uuidString();
    ASSERT_EQ(text.size(), 36u);
    // In the 36-character form, index 14 is the version digit and index 19 the variant digit,
    // whose top bits 10 leave only 8, 9, A or B.
    EXPECT_EQ(text[14], '4');
    EXPECT_NE(std::string("89AB").find(text[19]), std::string::npos);
    std::unordered_set<RandomID> seen;
    // `second` is false for a duplicate, so one repeat in 1000 identifiers fails here.
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(seen.insert(RandomID()).second);
}

TEST(Reference, ComparesAndHashesByIdentifierOnly) {
    const Reference<int> a(5);
    const Reference<int> b(5);
    EXPECT_NE(a, b);
    EXPECT_NE(std::hash<Reference<int>>{}(a), std::hash<Reference<int>>{}(b));
    const Reference<int> copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_EQ(Reference<int>(6, a.id()), a);  // contents are never compared

    // Has no `operator==` and no hash, so the lines below compile only while references leave the
    // contents alone.
    struct NotComparable {
        int x;
    };
    const Reference<NotComparable> c(NotComparable{1});
    EXPECT_EQ(c, c);
    std::unordered_set<Reference<NotComparable>> set{c};
    EXPECT_EQ(set.count(c), 1u);
}

TEST(Reference, MemberReadingGoesToTheValue) {
    const Reference<std::vector<int>> r(std::vector<int>{1, 2, 3});
    EXPECT_EQ(r->size(), 3u);
    EXPECT_EQ((*r)[1], 2);
}

TEST(Reference, MapKeepsOrRenewsTheIdentifier) {
    const Reference<int> r(2);
    const auto same = r.map([](int v) { return v; });
    EXPECT_EQ(same, r);
    // `true` carries the identifier over even though the type changes: 2 becomes "20" under the id
    // of `r`.
    const auto text = r.map(true, [](int v) { return std::to_string(v * 10); });
    static_assert(std::is_same_v<decltype(text), const Reference<std::string>>);
    EXPECT_EQ(text.id(), r.id());
    EXPECT_EQ(text.value(), "20");
    EXPECT_NE(r.map(false, [](int v) { return v; }), r);
}

TEST(Reference, MapPassesTheTransformsErrorThrough) {
    const Reference<int> r(2);
    EXPECT_THROW(r.map([](int) -> int { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(r.value(), 2);
}

TEST(Reference, ModifiedAlwaysMakesANewIdentity) {
    const Reference<std::vector<int>> r(std::vector<int>{1});
    const auto unchanged = r.modified([](std::vector<int>&) {});
    EXPECT_NE(unchanged, r);
    // The closure edits a copy: the result has two elements and `r` keeps one.
    const auto appended = r.modified([](std::vector<int>& v) { v.push_back(2); });
    EXPECT_EQ(appended->size(), 2u);
    EXPECT_EQ(r->size(), 1u);
}

TEST(Reference, DescriptionsUseThePlainTextForm) {
    EXPECT_EQ(Reference<std::string>("a").debugDescription(), "Reference<String>(a)");
    EXPECT_EQ(Reference<std::int64_t>(5).debugDescription(), "Reference<Int>(5)");
    // Strings are quoted inside an array but bare at the top level.
    EXPECT_EQ(Reference<std::vector<std::string>>({"x", "y"}).debugDescription(),
              R"(Reference<Array<String>>(["x", "y"]))");
    EXPECT_EQ(Reference<double>(5).description(), "5.0");
    EXPECT_EQ(MutableReference<std::int64_t>(5).debugDescription(), "MutableReference<Int>(5)");
}

TEST(Reference, IdentityTokens) {
    const Reference<std::string> r("v");
    const Reference<std::any> token = r.identityToken();
    EXPECT_EQ(token.id(), r.id());
    // The pointer form of `any_cast` yields null on a type mismatch, so this shows the token holds
    // an empty `std::monostate` and not "v".
    EXPECT_TRUE(std::any_cast<std::monostate>(&token.value()));

    const auto erased = Reference<std::any>::erasing(r);
    EXPECT_EQ(erased.id(), r.id());
    EXPECT_EQ(std::any_cast<std::string>(erased.value()), "v");

    Reference<std::any> storage;
    // Copied first because the renewal changes `storage` in place.
    const Reference<std::any> before = storage;
    Reference<std::any>::renewToken(storage);
    EXPECT_NE(storage, before);
}

TEST(MutableReference, EveryCompletedWriteRenewsTheIdentifier) {
    MutableReference<std::vector<int>> box(std::vector<int>{1});
    const RandomID initial = box.id();

    box.setValue(std::vector<int>{1});  // the same contents still count as a write
    const RandomID afterAssign = box.id();
    EXPECT_NE(afterAssign, initial);

    box.modifyValue([](std::vector<int>& v) { v.push_back(2); });
    EXPECT_NE(box.id(), afterAssign);
    EXPECT_EQ(box.value().size(), 2u);

    const RandomID beforeThrow = box.id();
    // The element is pushed before the throw, so the vector grows from 2 to 3 while the identifier
    // stays: only a modification that returns renews it.
    EXPECT_THROW(box.modifyValue([](std::vector<int>& v) {
        v.push_back(3);
        throw std::runtime_error("stop");
    }),
                 std::runtime_error);
    EXPECT_EQ(box.id(), beforeThrow);
    EXPECT_EQ(box.value().size(), 3u);  // what was written stays
}

struct Named {
    std::string name;
    friend bool operator==(const Named&, const Named&) = default;
};

}  // namespace
}  // namespace nvk

template <>
struct std::hash<nvk::reference_tests::Named> {
    // Hashes the one field that equality compares, so equal names hash alike. The specialization
    // has to be declared before anything below instantiates the hash of `Named`.
    std::size_t operator()(const nvk::reference_tests::Named& n) const { return std::hash<std::string>{}(n.name); }
};

namespace nvk {
namespace reference_tests {

TEST(WeakBox, ReadsAbsentOnceTheObjectIsGone) {
    auto object = std::make_shared<Named>(Named{"a"});
    WeakBox<Named> box(object);
    EXPECT_EQ(box.value(), object);
    // Drops the last strong owner; the box must not count as one.
    object.reset();
    EXPECT_EQ(box.value(), nullptr);

    auto other = std::make_shared<Named>(Named{"b"});
    box.setValue(other);
    EXPECT_EQ(box.value(), other);
    box.setValue(nullptr);
    EXPECT_EQ(box.value(), nullptr);
}

TEST(WeakBox, EqualityAndHashing) {
    auto a = std::make_shared<Named>(Named{"a"});
    auto alsoA = std::make_shared<Named>(Named{"a"});
    auto gone = std::make_shared<Named>(Named{"g"});
    const WeakBox<Named> full(a);
    const WeakBox<Named> fullEqual(alsoA);
    WeakBox<Named> empty1(gone);
    WeakBox<Named> empty2(gone);
    gone.reset();

    EXPECT_TRUE(full == fullEqual);  // Value's own equality
    EXPECT_TRUE(empty1 == empty2);
    EXPECT_FALSE(full == empty1);
    EXPECT_FALSE(empty1 == full);
    const std::hash<WeakBox<Named>> hash;
    EXPECT_EQ(hash(empty1), hash(WeakBox<Named>()));
    EXPECT_EQ(hash(full), hash(fullEqual));
}

// Answers with a fixed flag and identifier; `==` comes from the base class.
class Handle final : public EnvironmentActionReference {
public:
    Handle(bool enabled, RandomID id) : enabled_(enabled), id_(id) {}
    bool environmentActionReferenceEnabled() const override { return enabled_; }
    RandomID id() const override { return id_; }

private:
    bool enabled_;
    RandomID id_;
};

TEST(EnvironmentActionReference, DefaultEquality) {
    const RandomID id;
    const Handle enabled(true, id);
    const Handle enabledSameID(true, id);
    const Handle enabledOtherID(true, RandomID());
    // Shares the identifier of `enabled`, so the flag alone makes the comparisons false.
    const Handle disabled(false, id);
    const Handle disabledSameID(false, id);

    EXPECT_TRUE(enabled == enabledSameID);
    EXPECT_FALSE(enabled == enabledOtherID);
    EXPECT_FALSE(enabled == disabled);
    EXPECT_FALSE(disabled == disabledSameID);
    EXPECT_FALSE(disabled == disabled);  // not even itself
}

}  // namespace
}  // namespace nvk
