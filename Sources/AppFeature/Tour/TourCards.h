#pragma once

// The tour window's pages: the tour card's contents for each new feature, its switch from the login item's
// section, and the page dots' label. Pure.

#include "AppFeature/Settings/LoginItemSettingsSection.h"
#include "AppFeature/Tour/WhatsNew.h"
#include "DesignSystem/TourCard.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app::TourCards {

struct Content {
    std::string title;
    std::vector<std::string> paragraphs;
    std::optional<std::string> note;
    design::TourDrawing drawing;
    std::string label;
    std::optional<design::TourCard::Toggle> toggle;
    bool operator==(const Content&) const = default;
};

inline constexpr std::string_view whatsNewTitle = "What's new in Mirelund";
inline constexpr std::string_view appNames[] = {"Telegram", "Slack", "Discord"};
// "09:00–11:00".
[[nodiscard]] const std::string& upcomingTime();

// The card of `feature` for a session length in seconds and a locale, carrying `toggle` on the open-at-login card.
[[nodiscard]] Content content(WhatsNew::Feature feature, double duration, std::string_view locale,
                              const design::TourCard::Toggle& toggle);
[[nodiscard]] design::TourCard::Toggle toggle(const LoginItemSettingsSection::ViewState& section);
// "Card 2 of 3".
[[nodiscard]] std::string dotsLabel(int index, int count);

} // namespace mirelund::app::TourCards
