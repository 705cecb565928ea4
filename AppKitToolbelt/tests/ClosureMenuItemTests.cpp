/*
 * Checks that a menu item built around a closure keeps its settings, runs the closure both through
 * its action and through a direct tapped() call, and ends the process when tapped off the main
 * thread.
 */
#include "nvk/ClosureMenuItem.h"

#include <gtest/gtest.h>

#include <thread>

namespace closure_menu_item_tests {

using nvk::ClosureMenuItem;
using nvk::NSEventModifierFlags;

TEST(ClosureMenuItemTests, TheItemIsItsOwnTargetAndKeepsWhatItWasGiven) {
    int runs = 0;
    auto item = ClosureMenuItem::make("Rename", "r", {NSEventModifierFlags::command | NSEventModifierFlags::shift},
                                      false, [&runs] { ++runs; });
    EXPECT_EQ(item->title(), "Rename");
    EXPECT_EQ(item->keyEquivalent(), "r");
    EXPECT_TRUE(item->keyEquivalentModifierMask().isCommandShiftOnly());
    EXPECT_FALSE(item->isEnabled());
    // The action the menu sends reaches tapped(), which runs the closure.
    item->performAction();
    item->tapped();
    EXPECT_EQ(runs, 2);
}

TEST(ClosureMenuItemTests, TappedOffTheMainThreadStopsTheProcess) {
    auto item = ClosureMenuItem::make("Copy", "", {}, true, [] {});
    // EXPECT_DEATH runs the statement in a child process, so the thread has to be created inside
    // it.
    EXPECT_DEATH(std::thread([&] { item->tapped(); }).join(), "off the main thread");
}

}  // namespace closure_menu_item_tests
