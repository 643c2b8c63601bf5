#pragma once

// What the running-session card shows of an extension: the row of amounts with the notes under it, or the
// question before an amount is added. Plain values, built by the active session model.

#include "AppFeature/Sessions/SessionLists.h"
#include "MirelundCore/Date.h"
#include "MirelundCore/SessionExtension.h"
#include "MirelundCore/SessionState.h"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mirelund::app {

struct ExtendRow {
    struct ViewState {
        struct Amount {
            double amount = 0;
            std::string label; // "+15m", "+1h"
            bool isEnabled = false;

            bool operator==(const Amount&) const = default;
        };

        std::string title;
        std::vector<Amount> amounts;
        std::vector<std::string> notes;

        ViewState() = default;
        // One amount per offer, enabled when offered and not refused; notes are the kept words, then each
        // refusal's sentence once, in the offers' order. Refusals are told even while nothing is offered.
        ViewState(std::span<const SessionExtension::Option> options, bool isOffered,
                  const std::optional<std::string>& said, const std::function<std::string(Date)>& clockTime);

        bool operator==(const ViewState&) const = default;
    };
};

struct ExtendConfirmation {
    struct ViewState {
        std::string title;
        std::vector<std::string> lines;
        std::string confirmTitle;
        bool isExtending = false;

        // What the session blocks, then " stays" for one thing and " stay" otherwise.
        [[nodiscard]] static std::string blocked(const SessionState& session, const SessionLists& lists);
        // "That's past the end of “Mornings” at 11:00." (no time when the window's end is not known)
        [[nodiscard]] static std::string pastTheWindow(const std::string& name, const std::optional<std::string>& endsAt);

        bool operator==(const ViewState&) const = default;
    };
};

} // namespace mirelund::app
