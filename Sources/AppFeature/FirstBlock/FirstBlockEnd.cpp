/*
 * Turns the stored progress of the first block into text and back, and derives from it the end
 * card or the pointer to show. The functions keep no state, so the caller passes in what it knows,
 * with an empty optional for what is not known yet.
 */
#include "AppFeature/FirstBlock/FirstBlockEnd.h"

namespace mirelund::app {

// These words are also what firstBlockEnd matches, so changing one makes values already stored
// under the old word read as absent.
std::string_view firstBlockEndText(FirstBlockEnd end) {
    switch (end) {
    case FirstBlockEnd::waiting: return "waiting";
    case FirstBlockEnd::ended: return "ended";
    case FirstBlockEnd::done: return "done";
    }
    return {};
}

std::optional<FirstBlockEnd> firstBlockEnd(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // A new case must be added to this list too, or its text could be written but not read back.
    for (const auto end : {FirstBlockEnd::waiting, FirstBlockEnd::ended, FirstBlockEnd::done})
        if (*text == firstBlockEndText(end)) return end;
    return std::nullopt;
}

std::optional<FirstBlockEndCardState> firstBlockEndCard(std::optional<FirstBlockEnd> end,
                                                        std::optional<bool> schedulesEmpty,
                                                        std::optional<LoginItemStatus> login,
                                                        const LoginItemSettingsSection::ViewState& loginSection) {
    if (end != FirstBlockEnd::ended) return std::nullopt;
    FirstBlockEndCardState card{"Your first block is done", "It ran start to finish.", std::nullopt, std::nullopt,
                                "Done"};
    // Comparing with true matters: an unknown value and a known false both offer nothing, whereas
    // testing the optional alone would accept false.
    if (schedulesEmpty == true) {
        card.schedules = FirstBlockEndCardState::Row{
            "Let schedules do it", "Blocks can start on their own, like weekdays from 9 to 11.", "Add a schedule"};
    }
    if (login && *login != LoginItemStatus::on) {
        card.login = FirstBlockEndCardState::Login{
            "Open Mirelund at login",
            "The menu bar icon comes back after a restart. Blocks and schedules keep working either way.", loginSection,
            "Open Login Items\u2026"};
    }
    // With schedules present and the login item on, neither row is set and there is no card, even
    // though the block has ended.
    if (!card.schedules && !card.login) return std::nullopt;
    return card;
}

std::optional<FirstBlockPointerState> firstBlockPointer(std::optional<FirstBlockEnd> end, bool hasSession) {
    if (end != FirstBlockEnd::waiting || !hasSession) return std::nullopt;
    return FirstBlockPointerState{
        "It keeps going with this window closed",
        "Click Mirelund\u2019s shield in the menu bar to see the time left or add time. A full "
        "menu bar can hide it behind the camera notch."};
}

} // namespace mirelund::app
