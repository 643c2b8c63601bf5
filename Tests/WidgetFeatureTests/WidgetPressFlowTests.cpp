/*
 * Exercises the rules by which widget presses arm, confirm and wake a start. WidgetPressFlow takes
 * a press state and a time and returns the new state, so the tests chain calls by passing results
 * on and need no clock. An armed press lasts 15 seconds and can be confirmed from its first second
 * on, either by taking it directly or through a wake that carries a token. The expected states are
 * compared whole, so a part that should have been kept or dropped is noticed.
 */
#include "WidgetFeature/WidgetPressFlow.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace mirelund::widget {
namespace {

const Date kArmedAt{1'000};
const Uuid kArm = *Uuid::parse("6B1E2A4C-0D3F-4E5A-9B8C-7D6E5F4A3B2C");
const Uuid kOtherArm = *Uuid::parse("11111111-2222-3333-4444-555555555555");

WidgetSetup pressFlowSetup() {
    return {{{kOtherArm, "Social", "person.2.fill", "blue"}}, 3'600, std::nullopt, std::string(64, 'a')};
}

WidgetSnapshot offering() { return {.setup = pressFlowSetup()}; }

// Armed at 1'000 and live until 1'015, so an `at` of 15 in the tables is the first moment at which
// it has ended.
WidgetPress armedPress() { return {.armed = WidgetPress::Armed{kArm, pressFlowSetup(), kArmedAt, kArmedAt + 15}}; }

// `expected` is a function of the press given to arm(), so a row can ask for that same press back,
// or for it with one part changed.
struct ArmCase {
    const char* name;
    std::function<WidgetSnapshot()> snapshot;
    std::function<WidgetPress()> press;
    double at; // seconds after kArmedAt
    std::function<WidgetPress(const WidgetPress&)> expected;
};

TEST(WidgetPressFlow, ArmFollowsTheSnapshotAndTheLiveArmedPress) {
    const Uuid fresh = *Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");
    const auto unchanged = [](const WidgetPress& p) { return p; };
    const auto freshArm = [&](double at) {
        // Copies its captures because it is called after freshArm has returned and `at` is gone.
        // It ignores the press it is given: a fresh arm starts from a state with no notice or
        // wake.
        return [=](const WidgetPress&) {
            return WidgetPress{.armed = WidgetPress::Armed{fresh, pressFlowSetup(), kArmedAt + at, kArmedAt + at + 15}};
        };
    };
    const auto withNotice = [](std::string text, double at) {
        return [=](const WidgetPress& p) {
            // Starts from the given press, so a refusal must leave an armed press in place beside
            // the new notice.
            auto n = p;
            n.notice = WidgetPress::Notice{text, kArmedAt + at + 15};
            return n;
        };
    };
    const auto running = [](double from, double to) {
        return [=] {
            auto s = offering();
            s.session = WidgetSnapshot::Session{{"Social"}, {}, kArmedAt + from, kArmedAt + to};
            return s;
        };
    };
    const auto empty = [] { return WidgetPress::empty; };
    // The rows fix the order of the checks. A running session comes first and blocks even a
    // refusal; a refusal comes next and gives a notice even while a press is armed; a live armed
    // press then leaves everything unchanged; otherwise the set-up arms. A session counts as
    // running only between its start and end, so one that is over or still ahead blocks nothing.
    const ArmCase cases[] = {
        {"set-up arms", offering, empty, 0, freshArm(0)},
        {"no set-up changes nothing", [] { return WidgetSnapshot::empty; }, empty, 0, unchanged},
        {"refusal and set-up: notice only",
         [] {
             auto s = offering();
             s.refusal = "Apps need the network filter";
             return s;
         },
         empty, 0, withNotice("Apps need the network filter", 0)},
        {"empty refusal still a notice",
         [] {
             auto s = offering();
             // An empty refusal differs from none: its presence makes the notice, whatever its
             // text.
             s.refusal = "";
             return s;
         },
         armedPress, 3, withNotice("", 3)},
        {"running session and refusal: nothing",
         [&] {
             auto s = running(-10, 100)();
             s.refusal = "no";
             return s;
         },
         empty, 0, unchanged},
        {"session ended a second ago: arms", running(-100, -1), empty, 0, freshArm(0)},
        {"session ahead: arms", running(5, 100), empty, 0, freshArm(0)},
        {"double click 0.5 s later: unchanged", offering, armedPress, 0.5, unchanged},
        {"3 s later, still counting: unchanged", offering, armedPress, 3, unchanged},
        {"at until: a fresh arm drops notice and wake", offering,
         [] {
             auto p = armedPress();
             // This notice would last until second 20, so its absence at 15 comes from the fresh
             // arm and not from its own expiry.
             p.notice = WidgetPress::Notice{"old", kArmedAt + 20};
             p.wake = WidgetPress::Wake{std::string(32, '0'), kArm, kArmedAt + 15};
             return p;
         },
         15, freshArm(15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto press = c.press();
        EXPECT_EQ(WidgetPressFlow::arm(c.snapshot(), press, fresh, kArmedAt + c.at), c.expected(press));
    }
}

TEST(WidgetPressFlow, ConfirmationCountsFromOneSecondUntilTheArmedPressEnds) {
    struct Case {
        const char* name;
        Uuid arm;
        double at;
        bool confirmable;
    };
    // The range includes 1 and excludes 15. The first second is left out so that a double click,
    // with its second press at 0.5, arms without also confirming.
    const Case cases[] = {
        {"0.5 s", kArm, 0.5, false},       {"exactly 1 s", kArm, 1, true},     {"14.9 s", kArm, 14.9, true},
        {"exactly 15 s", kArm, 15, false}, {"other arm", kOtherArm, 3, false},
    };
    const auto press = armedPress();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Date now = kArmedAt + c.at;
        // live, take and wake are held to the same answer for each row, so none of them can accept
        // a press that another refuses.
        EXPECT_EQ(WidgetPressFlow::live(press, c.arm, now).has_value(), c.confirmable);
        const auto taken = WidgetPressFlow::take(press, c.arm, now);
        const auto woken = WidgetPressFlow::wake(press, c.arm, "t", now);
        ASSERT_EQ(taken.has_value(), c.confirmable);
        ASSERT_EQ(woken.has_value(), c.confirmable);
        if (!c.confirmable) continue;
        EXPECT_EQ(taken->armed, *press.armed);
        EXPECT_EQ(taken->press, WidgetPress::empty);
        // The wake ends with the armed press, at second 15, and not 15 seconds after its own
        // making.
        EXPECT_EQ(woken->wake, (WidgetPress::Wake{"t", kArm, kArmedAt + 15}));
        // A wake leaves the press armed, whereas take removes it.
        EXPECT_EQ(woken->armed, press.armed);
    }
    EXPECT_FALSE(WidgetPressFlow::take(WidgetPress::empty, kArm, kArmedAt + 3));
}

TEST(WidgetPressFlow, TakeKeepsTheNoticeAndWakeAndASecondWakeReplacesTheFirst) {
    auto press = *WidgetPressFlow::wake(armedPress(), kArm, "first", kArmedAt + 2);
    press = *WidgetPressFlow::wake(press, kArm, "second", kArmedAt + 3);
    press = WidgetPressFlow::notice("Refused", press, kArmedAt + 3);
    // Only one wake is held, so the first token stops working once the second is made, though its
    // time has not run out.
    EXPECT_FALSE(WidgetPressFlow::useWake(press, "first", kArm, kArmedAt + 4));
    const auto taken = *WidgetPressFlow::take(press, kArm, kArmedAt + 4);
    // The notice was made at second 3 and runs to 18; the wake keeps the armed press's end, 15.
    // The first field is empty because take removed the armed press.
    EXPECT_EQ(taken.press, (WidgetPress{std::nullopt, WidgetPress::Notice{"Refused", kArmedAt + 18},
                                        WidgetPress::Wake{"second", kArm, kArmedAt + 15}}));
}

TEST(WidgetPressFlow, UseWakeWantsTheExactTokenArmAndAnUnexpiredWake) {
    const auto press = *WidgetPressFlow::wake(armedPress(), kArm, "abcdef", kArmedAt + 2);
    struct Case {
        const char* name;
        const char* token;
        Uuid arm;
        double at;
        bool used;
    };
    const Case cases[] = {
        {"matching", "abcdef", kArm, 5, true},
        {"letter case differs", "ABCDEF", kArm, 5, false},
        {"other arm", "abcdef", kOtherArm, 5, false},
        {"at until", "abcdef", kArm, 15, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto used = WidgetPressFlow::useWake(press, c.token, c.arm, kArmedAt + c.at);
        ASSERT_EQ(used.has_value(), c.used);
        // Using a wake removes just the wake. The press is still armed afterwards, and the same
        // token can't be used on the returned state.
        if (used) EXPECT_EQ(*used, armedPress());
    }
}

TEST(WidgetPressFlow, TokensAreThirtyTwoLowerCaseHexDigitsFirstByteFirst) {
    // The twelve bytes not given are zero, which accounts for the last 24 digits. Each byte gives
    // two digits with its leading zero kept: 0x0f becomes "0f", not "f".
    EXPECT_EQ(WidgetPressFlow::tokenOf(std::array<std::uint8_t, 16>{0x00, 0x0f, 0xa0, 0xff}),
              "000fa0ff000000000000000000000000");
    // The fixed seed makes the fifty tokens the same on each run, so a failure can be repeated.
    std::mt19937 generator(7);
    for (int i = 0; i < 50; ++i) {
        const auto token = WidgetPressFlow::token(generator);
        ASSERT_EQ(token.size(), 32u);
        EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
    }
}

} // namespace
} // namespace mirelund::widget
