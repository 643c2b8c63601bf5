/*
 * Supplies the start widget's fixed sample faces and decides which chip a face offers. The samples
 * build on each other: the lists and the arm go into the ready face, and that face goes into the
 * confirming one. Each is a function-local static, built on first call and then shared by
 * reference or copied out. chipOffer reads only the face it is given, so equal faces yield equal
 * chips.
 */
#include "WidgetFeature/StartWidgetFace.h"

#include "WidgetFeature/StartWidgetWords.h"

namespace mirelund::widget {

namespace {

// Text that does not parse gives a random ID instead of an error. Callers keep the result in a
// static, so even then the ID stays the same for the life of the process.
[[nodiscard]] Uuid fixedID(std::string_view text) { return Uuid::parse(text).value_or(Uuid::random()); }

} // namespace

const std::vector<WidgetList>& StartWidgetFace::sampleLists() {
    static const std::vector<WidgetList> lists{
        {fixedID("00000000-0000-0000-0000-000000000111"), "Social", "person.2.fill", "blue"},
        {fixedID("00000000-0000-0000-0000-000000000112"), "News", "newspaper.fill", "indigo"},
    };
    return lists;
}

Uuid StartWidgetFace::sampleArm() {
    static const Uuid arm = fixedID("00000000-0000-0000-0000-000000000201");
    return arm;
}

const StartWidgetFace::Ready& StartWidgetFace::sampleReady() {
    static const Ready ready{"Social + News", sampleLists(), "Social, News", "Start \u00B7 1 hr",
                             "1 hr \u00B7 Social + News"};
    return ready;
}

const std::vector<std::pair<std::string, StartWidgetFace>>& StartWidgetFace::samples(Date firstUse) {
    // Built once, from the first caller's date; later arguments are ignored. The running interval
    // spans 900 + 2'700 = 3'600, so at first use a quarter of it has passed.
    static const std::vector<std::pair<std::string, StartWidgetFace>> samples{
        {"Ready", {sampleReady()}},
        {"Confirming", {Confirming{sampleReady(), sampleArm()}}},
        {"Running",
         {Running{"Social + News", sampleLists(), "Social, News", {firstUse - 900, firstUse + 2'700}, "Ends at 8:16"}}},
        {"Scheduled", {Scheduled{"Mornings", "Scheduled until 12:00"}}},
        {"Notice", {Notice{"Apps need the network filter"}}},
        {"Empty", {Empty{}}},
    };
    return samples;
}

std::optional<WidgetChipOffer> chipOffer(const StartWidgetFace& face) {
    using Face = StartWidgetFace;
    if (const auto* ready = std::get_if<Face::Ready>(&face.face)) {
        return WidgetChipOffer{{WidgetPressAction::Arm{}}, ready->start, "play.fill"};
    }
    // The second press of two: a ready face only asks to arm, and this one hands the face's own
    // armID on with the start.
    if (const auto* confirming = std::get_if<Face::Confirming>(&face.face)) {
        return WidgetChipOffer{
            {WidgetPressAction::Start{confirming->armID}}, std::string(StartWidgetWords::confirm), std::nullopt};
    }
    if (std::holds_alternative<Face::Notice>(face.face)) {
        return WidgetChipOffer{{WidgetPressAction::Open{}}, std::string(StartWidgetWords::open), std::nullopt};
    }
    if (std::holds_alternative<Face::Empty>(face.face)) {
        return WidgetChipOffer{{WidgetPressAction::Open{}}, std::string(StartWidgetWords::emptyAction), std::nullopt};
    }
    // Running and scheduled faces end up here. So would a new alternative of the variant, without
    // a compile error, so a layout that draws a chip for it needs a branch above first.
    return std::nullopt;
}

} // namespace mirelund::widget
