/*
 * Checks which observers a notification center calls, in what order and for how long. Each test
 * registers callbacks that append to a log or raise a counter, posts by name and optional sender,
 * and compares what was recorded. A registration ends with its token at the latest, so every token
 * is held in a variable until its observer should stop.
 */
#include "nvk/NotificationCenter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using nvk::Notification;
using nvk::NotificationCenter;
using nvk::NotificationObservation;

TEST(NotificationCenterTests, DeliversByNameAndSender) {
    NotificationCenter center;
    auto sender = std::make_shared<int>(1);
    auto other = std::make_shared<int>(2);
    std::vector<std::string> log;
    auto byName = center.addObserver("A", nullptr, [&](const Notification& n) { log.push_back("name:" + n.name); });
    auto bySender = center.addObserver("A", sender, [&](const Notification&) { log.push_back("sender"); });
    // With neither name nor sender given, every post matches. The cast demands exactly std::string
    // and at() throws on a missing key, so each post in this test carries a std::string under "k".
    auto everything = center.addObserver(std::nullopt, nullptr, [&](const Notification& n) {
        log.push_back("any:" + n.name + ":" + std::any_cast<std::string>(n.userInfo.at("k")));
    });

    center.post("A", sender, {{"k", std::string("1")}});
    center.post("A", other, {{"k", std::string("2")}});
    center.post("B", nullptr, {{"k", std::string("3")}});
    // Observers run in the order they were added: the first post reaches all three, the second
    // skips the one bound to sender, and "B" reaches only the last.
    EXPECT_EQ(log, (std::vector<std::string>{"name:A", "sender", "any:A:1", "name:A", "any:A:2", "any:B:3"}));
}

TEST(NotificationCenterTests, TokensRemoveOnDestructionAndRemove) {
    NotificationCenter center;
    int calls = 0;
    {
        auto token = center.addObserver("A", nullptr, [&](const Notification&) { ++calls; });
        EXPECT_TRUE(token.isActive());
        center.post("A");
        // The registration travels with the move: the next post still counts, and leaving the
        // block ends it, so calls stays at 2.
        NotificationObservation moved = std::move(token);
        EXPECT_FALSE(token.isActive());
        center.post("A");
    }
    center.post("A");
    EXPECT_EQ(calls, 2);

    auto token = center.addObserver("A", nullptr, [&](const Notification&) { ++calls; });
    token.remove();
    EXPECT_FALSE(token.isActive());
    center.post("A");
    EXPECT_EQ(calls, 2);
}

TEST(NotificationCenterTests, ObserversMayReenterAndRemoveEachOther) {
    NotificationCenter center;
    std::vector<std::string> log;
    // Declared ahead of first because that callback captures it by reference; its registration is
    // assigned later.
    NotificationObservation second;
    auto first = center.addObserver("A", nullptr, [&](const Notification&) {
        log.push_back("first");
        second.remove();  // removed before its turn in this very delivery
        center.post("B");
    });
    second = center.addObserver("A", nullptr, [&](const Notification&) { log.push_back("second"); });
    auto nested = center.addObserver("B", nullptr, [&](const Notification&) { log.push_back("nested"); });
    center.post("A");
    EXPECT_EQ(log, (std::vector<std::string>{"first", "nested"}));
}

TEST(NotificationCenterTests, ExpiredSenderFilterMatchesNothing) {
    NotificationCenter center;
    auto sender = std::make_shared<int>(1);
    int calls = 0;
    auto token = center.addObserver("A", sender, [&](const Notification&) { ++calls; });
    // An expired filter must not turn into a null one, which would match both posts below.
    sender.reset();
    center.post("A");
    center.post("A", std::make_shared<int>(3));
    EXPECT_EQ(calls, 0);
}

TEST(NotificationCenterTests, TokenOutlivingCenterIsHarmless) {
    NotificationObservation token;
    {
        NotificationCenter center;
        token = center.addObserver("A", nullptr, [](const Notification&) {});
    }
    EXPECT_FALSE(token.isActive());
    token.remove();
}
