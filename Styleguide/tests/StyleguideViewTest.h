#pragma once

// The fixture of the design system's view tests: the main executor runs on
// its virtual clock and the test token table is in force for the length of a
// test.

#include <gtest/gtest.h>

#include "nvk/AssetTokenTable.h"
#include "nvk/MainExecutor.h"

namespace nvk::test_support {

class StyleguideViewTest : public ::testing::Test {
protected:
    MainExecutor& main = MainExecutor::shared();
    Assets::ScopedTokenTable tokens{Assets::TokenTable::test};
    void SetUp() override { main.useVirtualClock(); }
    void TearDown() override {
        main.runUntilIdle();
        main.useRealClock();
    }
};

}  // namespace nvk::test_support
