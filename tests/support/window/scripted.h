#pragma once
// A test that runs as if a UI script drove the window: scripted, with both frames of the label
// registries empty at the start and at the end.
#include "runtime/window/automation.h"
#include "runtime/window/registry.h"

#include <gtest/gtest.h>

namespace tarq::testing {

class ScriptedTest : public ::testing::Test {
protected:
    void SetUp() override {
        window_scripted_set(true);
        clear_registries();
    }
    void TearDown() override {
        clear_registries();
        label_scroll_handler_set(nullptr);
        window_scripted_set(false);
    }
    static void clear_registries() {
        label_registry_roll();
        label_registry_roll();
    }
};

} // namespace tarq::testing
