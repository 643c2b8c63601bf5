/*
 * Checks that chipOffer gives each kind of face its single chip or none, that faces and press
 * actions compare by value, and that the sample list opens with the ready face.
 */
#include "WidgetFeature/StartWidgetFace.h"

#include <gtest/gtest.h>

namespace mirelund::widget {
namespace {

TEST(StartWidgetFace, EachFaceOffersItsOneChipAndRunningOrScheduledNone) {
    using Face = StartWidgetFace;
    const auto& ready = Face::sampleReady();
    const Uuid arm = Face::sampleArm();
    struct Case {
        const char* name;
        StartWidgetFace face;
        std::optional<WidgetChipOffer> offer;
    };
    // The confirming row passes arm into the face and expects the same id back in Start, so an
    // offer that dropped or replaced it would fail.
    const Case cases[] = {
        {"ready", {ready}, WidgetChipOffer{{WidgetPressAction::Arm{}}, "Start \u00B7 1 hr", "play.fill"}},
        {"confirming",
         {Face::Confirming{ready, arm}},
         WidgetChipOffer{{WidgetPressAction::Start{arm}}, "Press again", {}}},
        {"running", {Face::Running{"a", {}, "", {Date{0}, Date{1}}, "s"}}, std::nullopt},
        {"scheduled", {Face::Scheduled{"a", "s"}}, std::nullopt},
        {"notice", {Face::Notice{"n"}}, WidgetChipOffer{{WidgetPressAction::Open{}}, "Open Mirelund", {}}},
        {"empty", {Face::Empty{}}, WidgetChipOffer{{WidgetPressAction::Open{}}, "Set up a block", {}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chipOffer(c.face), c.offer);
    }
}

TEST(StartWidgetFace, FacesAndActionsCompareByCaseAndEveryField) {
    using Face = StartWidgetFace;
    const auto& ready = Face::sampleReady();
    // Must differ from sampleArm(), or the inequalities below that rely on it would fail.
    const Uuid other = *Uuid::parse("00000000-0000-0000-0000-000000000999");
    EXPECT_NE((Face{Face::Confirming{ready, Face::sampleArm()}}), (Face{Face::Confirming{ready, other}}));
    // Both sides hold the same ready value, so only the case can tell them apart.
    EXPECT_NE(Face{ready}, (Face{Face::Confirming{ready, Face::sampleArm()}}));
    // Only the second date differs, 1 against 2, so equality has to reach into the nested pair.
    EXPECT_NE((Face{Face::Running{"a", {}, "", {Date{0}, Date{1}}, "s"}}),
              (Face{Face::Running{"a", {}, "", {Date{0}, Date{2}}, "s"}}));
    EXPECT_NE((WidgetPressAction{WidgetPressAction::Start{other}}),
              (WidgetPressAction{WidgetPressAction::Start{Face::sampleArm()}}));
    // Guards against an equality that is always false, which the inequalities above would let
    // through.
    EXPECT_EQ((WidgetPressAction{WidgetPressAction::Arm{}}), (WidgetPressAction{WidgetPressAction::Arm{}}));
}

TEST(StartWidgetFace, TheFirstSampleIsTheReadySampleOfSocialThenNews) {
    const auto& samples = StartWidgetFace::samples(Date{1'000});
    // Stops the test here on a wrong count, since front() on an empty list is undefined.
    ASSERT_EQ(samples.size(), 6u);
    EXPECT_EQ(samples.front().first, "Ready");
    EXPECT_EQ(samples.front().second, StartWidgetFace{StartWidgetFace::sampleReady()});
    const auto& lists = StartWidgetFace::sampleReady().lists;
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].name, "Social");
    EXPECT_EQ(lists[1].id.text(), "00000000-0000-0000-0000-000000000112");
}

} // namespace
} // namespace mirelund::widget
