#pragma once

// What the start widget shows at one moment, reduced to the data a layout needs, and what a press on its one
// chip asks for. The timeline builds faces; the small and medium layouts draw them.

#include "MirelundCore/Date.h"
#include "MirelundCore/Uuid.h"
#include "MirelundCore/WidgetSetup.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace mirelund::widget {

// A closed range of moments, both ends included.
struct DateInterval {
    Date lower;
    Date upper;

    bool operator==(const DateInterval&) const = default;
};

struct StartWidgetFace {
    // The block on offer.
    struct Ready {
        std::string name;
        std::vector<WidgetList> lists;
        std::string listNames;
        std::string start;
        std::string question;

        bool operator==(const Ready&) const = default;
    };
    struct Confirming {
        Ready ready;
        Uuid armID;

        bool operator==(const Confirming&) const = default;
    };
    struct Running {
        std::string name;
        std::vector<WidgetList> lists;
        std::string listNames;
        DateInterval interval;
        std::string status;

        bool operator==(const Running&) const = default;
    };
    struct Scheduled {
        std::string name;
        std::string status;

        bool operator==(const Scheduled&) const = default;
    };
    struct Notice {
        std::string text;

        bool operator==(const Notice&) const = default;
    };
    struct Empty {
        bool operator==(const Empty&) const = default;
    };

    std::variant<Ready, Confirming, Running, Scheduled, Notice, Empty> face;

    // Stand-ins for real data in a placeholder; their texts are fixed and follow no locale.
    [[nodiscard]] static const std::vector<WidgetList>& sampleLists();
    [[nodiscard]] static Uuid sampleArm();
    [[nodiscard]] static const Ready& sampleReady();
    // Named pairs, the ready sample first; the running sample's interval is fixed at the first use.
    [[nodiscard]] static const std::vector<std::pair<std::string, StartWidgetFace>>& samples(Date firstUse);

    bool operator==(const StartWidgetFace&) const = default;
};

// What a press on a widget chip asks for.
struct WidgetPressAction {
    struct Start {
        Uuid armID;
        bool operator==(const Start&) const = default;
    };
    struct Arm {
        bool operator==(const Arm&) const = default;
    };
    struct Open {
        bool operator==(const Open&) const = default;
    };

    std::variant<Start, Arm, Open> action;

    bool operator==(const WidgetPressAction&) const = default;
};

// The one chip a face offers, with its action; none for a running or scheduled face. Both sizes offer the same.
struct WidgetChipOffer {
    WidgetPressAction action;
    std::string title;
    std::optional<std::string> symbol;

    bool operator==(const WidgetChipOffer&) const = default;
};
[[nodiscard]] std::optional<WidgetChipOffer> chipOffer(const StartWidgetFace& face);

} // namespace mirelund::widget
