#pragma once

// The background component's state in one line, as the popover's footer shows it with a coloured dot, and the
// notice card of the three states that need one. A plain value: fixed texts, nothing else.

#include "AppFeature/MenuBar/HealthNotices.h"
#include "Platform/Ui/View.h"

#include <optional>
#include <string>
#include <variant>

namespace mirelund::app {

struct ComponentStatus {
    enum class Kind {
        notResponding,
        finishingUpdate,
        notInstalled,
        checking,
        running,
        blockingWithoutCountdown,
        cannotManageBlocks,
        restartToFinishUpdate,
    };
    enum class Emphasis { ok, attention, unknown };

    Kind kind = Kind::checking;
    std::string reason;        // of `notResponding`: the failure's text
    bool afterSession = false; // of `finishingUpdate`: it waits for the running session to end

    [[nodiscard]] static ComponentStatus notResponding(std::string reason) {
        return {Kind::notResponding, std::move(reason)};
    }
    [[nodiscard]] static ComponentStatus finishingUpdate(bool afterSession) {
        return {Kind::finishingUpdate, {}, afterSession};
    }
    [[nodiscard]] static ComponentStatus of(Kind kind) { return {kind}; }

    [[nodiscard]] std::string text() const;
    [[nodiscard]] Emphasis emphasis() const;
    [[nodiscard]] std::optional<HealthNoticeView::ViewState> notice() const;
    [[nodiscard]] bool needsNotice() const { return notice().has_value(); }

    bool operator==(const ComponentStatus&) const = default;
};

// The footer's line: a small dot coloured by the status's emphasis, then its text.
struct ComponentStatusRow {
    ComponentStatus status;

    bool operator==(const ComponentStatusRow&) const = default;
    [[nodiscard]] platform::ui::Node body(platform::ui::ViewContext& context) const;
};

} // namespace mirelund::app
