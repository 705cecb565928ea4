/*
 * Checks how changes to observed state are announced: when a Published value reaches its
 * subscribers, which change publisher an ObservableObject offers, and how assign writes published
 * values into an object. Everything runs synchronously inside set() or send().
 */
#include "nvk/Assign.h"
#include "nvk/ObservableObject.h"
#include "nvk/Published.h"
#include "nvk/Sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace nvk {
namespace published_tests {

TEST(PublishedTests, EmitsBeforeStoringSoSubscribersStillReadTheOldValue) {
    Published<int> published(1);
    std::vector<std::string> log;
    // Subscribing logs the current 1. set(2) then announces 2 with 1 still stored; the nested
    // set(3) announces and stores 3 before the outer call stores its 2 over it.
    auto token = sink(published.publisher(), [&](const int& v) {
        log.push_back(std::to_string(v) + " while value is " + std::to_string(published.value()));
        if (v == 2) published.set(3);  // re-entrant
    });
    published.set(2);
    EXPECT_EQ(published.value(), 2);  // the outer store comes last
    EXPECT_EQ(log, (std::vector<std::string>{"1 while value is 1", "2 while value is 1", "3 while value is 1"}));
}

struct Model final : ObservableObject {
    int count = 0;
    std::string name;
    void setName(const std::string& n) { name = n; }
};

struct Custom final : ObservableObject {
    std::optional<ObservableObjectPublisher> standardObjectWillChange() const override { return std::nullopt; }
};

TEST(PublishedTests, ObservableObjectsHaveTheStandardPublisherUnlessTheyOverrideIt) {
    auto model = std::make_shared<Model>();
    auto standard = model->standardObjectWillChange();
    ASSERT_TRUE(standard.has_value());
    // Repeated calls must return the same publisher, otherwise a send through one would miss
    // subscribers of another.
    EXPECT_EQ(*standard, *model->standardObjectWillChange());
    int events = 0;
    auto token = sink(model->objectWillChange(), [&](const Void&) { ++events; });
    standard->send();
    EXPECT_EQ(events, 1);
    EXPECT_FALSE(Custom().standardObjectWillChange().has_value());
    const Model copy = *model;  // a copy announces its own changes
    EXPECT_FALSE(*copy.standardObjectWillChange() == *standard);
}

TEST(PublishedTests, AssignWritesIntoAMemberOrThroughASetter) {
    auto model = std::make_shared<Model>();
    Published<int> count(5);
    Published<std::string> name("a");
    // Both forms take the shared object: t1 writes the field directly, t2 goes through the setter.
    auto t1 = assign(count.publisher(), &Model::count, model);
    auto t2 = assign(name.publisher(), &Model::setName, model);
    count.set(6);
    name.set("b");
    EXPECT_EQ(model->count, 6);
    EXPECT_EQ(model->name, "b");
}

}  // namespace published_tests
}  // namespace nvk
