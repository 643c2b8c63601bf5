/*
 * Checks with plain values, and no model or clock, when the card after a first block appears and
 * which rows it has, when the pointer is shown, and how a stored text is read back.
 */
#include "AppFeature/FirstBlock/FirstBlockEnd.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

// A card needs two things: the block has `ended`, and at least one row has something to offer. A
// value not yet read offers nothing, so it cannot bring up a card by itself.
TEST(FirstBlockEnd, OffersWhatIsStillMissingOnceTheFirstBlockHasEnded) {
    const LoginItemSettingsSection::ViewState section{false, true, std::nullopt, false};
    struct Case {
        const char* name;
        std::optional<FirstBlockEnd> end;
        std::optional<bool> schedulesEmpty;
        std::optional<LoginItemStatus> login;
        bool card, schedules, loginRow;
    };
    // For example, no schedules with the login item unread gives a card with the schedules row
    // alone, while existing schedules with login off give the login row alone. `notInApplications`
    // brings the login row just as `off` does.
    const Case cases[] = {
        {"still waiting", FirstBlockEnd::waiting, true, LoginItemStatus::off, false, false, false},
        {"done", FirstBlockEnd::done, true, LoginItemStatus::off, false, false, false},
        {"schedules unknown, login on", FirstBlockEnd::ended, std::nullopt, LoginItemStatus::on, false, false, false},
        {"no schedules, login on", FirstBlockEnd::ended, true, LoginItemStatus::on, true, true, false},
        {"schedules, login off", FirstBlockEnd::ended, false, LoginItemStatus::off, true, false, true},
        {"no schedules, login unread", FirstBlockEnd::ended, true, std::nullopt, true, true, false},
        {"no schedules, not in Applications", FirstBlockEnd::ended, true, LoginItemStatus::notInApplications, true,
         true, true},
        {"schedules, login on", FirstBlockEnd::ended, false, LoginItemStatus::on, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto card = firstBlockEndCard(c.end, c.schedulesEmpty, c.login, section);
        ASSERT_EQ(card.has_value(), c.card);
        // The checks below look inside the card, so a case that rightly has none stops here.
        if (!card) continue;
        EXPECT_EQ(card->title, "Your first block is done");
        EXPECT_EQ(card->schedules.has_value(), c.schedules);
        EXPECT_EQ(card->login.has_value(), c.loginRow);
        // The section given to the function must reach the login row unchanged.
        if (card->login) EXPECT_EQ(card->login->section, section);
    }
}

// Both conditions are needed: the state is `waiting` and the flag is true. With either one missing
// there is no pointer.
TEST(FirstBlockEnd, PointsAtTheShieldOnlyWhileTheFirstBlockRuns) {
    EXPECT_EQ(firstBlockPointer(FirstBlockEnd::waiting, true)->title, "It keeps going with this window closed");
    EXPECT_EQ(firstBlockPointer(FirstBlockEnd::waiting, false), std::nullopt);
    for (const auto end :
         {std::optional(FirstBlockEnd::ended), std::optional(FirstBlockEnd::done), std::optional<FirstBlockEnd>()})
        EXPECT_EQ(firstBlockPointer(end, true), std::nullopt);
    EXPECT_EQ(firstBlockEnd(std::string("later")), std::nullopt) << "an unknown text reads as absent";
    EXPECT_EQ(firstBlockEnd(std::string("ended")), FirstBlockEnd::ended);
}

} // namespace
} // namespace mirelund::app
