#pragma once

// How a new user's first block is followed to its end, kept under "firstBlockEnd" as the case's name: while it
// runs the Now pane points at the top-bar shield; once it has ended an end card offers what is still missing (a
// schedule, the login item) until the user is done with it. Pure: the pointer and the card are functions of
// the stored state and of what is known of the schedules and the login item.

#include "AppFeature/Settings/LoginItemSettingsModel.h"
#include "AppFeature/Settings/LoginItemSettingsSection.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirelund::app {

enum class FirstBlockEnd { waiting, ended, done };
[[nodiscard]] std::string_view firstBlockEndText(FirstBlockEnd end);
// Absent for an absent or unknown text.
[[nodiscard]] std::optional<FirstBlockEnd> firstBlockEnd(const std::optional<std::string>& text);

struct FirstBlockPointerState {
    std::string title;
    std::string detail;
    bool operator==(const FirstBlockPointerState&) const = default;
};

struct FirstBlockEndCardState {
    struct Row {
        std::string title, words, button;
        bool operator==(const Row&) const = default;
    };
    struct Login {
        std::string title, words;
        LoginItemSettingsSection::ViewState section;
        std::string openLoginItems;
        bool operator==(const Login&) const = default;
    };

    std::string title;
    std::string detail;
    std::optional<Row> schedules;
    std::optional<Login> login;
    std::string done;

    bool operator==(const FirstBlockEndCardState&) const = default;
};

// The card while the state is `ended` and there is something to offer: a schedule while the schedules are
// known to be none, the login item while its status is known and not on.
[[nodiscard]] std::optional<FirstBlockEndCardState>
firstBlockEndCard(std::optional<FirstBlockEnd> end, std::optional<bool> schedulesEmpty,
                  std::optional<LoginItemStatus> login, const LoginItemSettingsSection::ViewState& loginSection);
// The pointer while the state is `waiting` and a session runs.
[[nodiscard]] std::optional<FirstBlockPointerState> firstBlockPointer(std::optional<FirstBlockEnd> end,
                                                                      bool hasSession);

} // namespace mirelund::app

namespace mirelund::app {

// What the end card reports: a change of its login-item section, "Add a schedule" or "Done".
struct FirstBlockEndAction {
    enum class Kind { loginItem, addScheduleTapped, doneTapped };
    Kind kind = Kind::doneTapped;
    LoginItemSettingsSection::ViewAction loginItem; // loginItem

    [[nodiscard]] static FirstBlockEndAction of(Kind kind) { return {kind, {}}; }
    [[nodiscard]] static FirstBlockEndAction login(LoginItemSettingsSection::ViewAction action) {
        return {Kind::loginItem, action};
    }
    bool operator==(const FirstBlockEndAction&) const = default;
};

} // namespace mirelund::app
