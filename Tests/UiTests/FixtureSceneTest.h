#pragma once

// The fixture scene shown through the headless host over its models, with twenty-four lists in its list section.

#include "Platform/Ui/Testing/FixtureScene.h"
#include "Platform/Ui/Testing/UiHarness.h"

#include <gtest/gtest.h>

namespace mirelund::platform::ui {

class FixtureSceneTest : public ::testing::Test {
protected:
    UiHarness ui;
    ui::testing::FixtureModels models{ui.tasks};

    void SetUp() override {
        models.lists.setNames(ui::testing::fixtureListNames(24));
        ui.show(ui::testing::fixtureScene(models));
    }
};

} // namespace mirelund::platform::ui
