/*
 * Checks how widget snapshots and presses are written, read and expired. Decoding has two levels
 * of strictness: an inner record refuses a missing required key, while the outer record gives up
 * just the field that holds the damage and keeps its other fields. The tests start from the full
 * fixtures, change one thing in the JSON, and compare with a record changed to match. Separate
 * cases cover the lapse times of press elements and the refusal to encode numbers that are not
 * finite.
 */
#include "MirelundCore/Coding/Json.h"
#include "MirelundCore/WidgetPress.h"
#include "MirelundCore/WidgetSnapshot.h"

#include "MirelundCoreTests/WidgetFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

namespace mirelund {
namespace {

using testing::fullPress;
using testing::fullSnapshot;
using testing::hourWithBreaks;

TEST(WidgetRecords, WriteFieldsInDeclarationOrderAndReadBackEqual) {
    const auto snapshot = fullSnapshot();
    const std::string list =
        R"({"id":"00000000-0000-0000-0000-00000000000A","name":"Social","symbol":"bubble.left","tint":"blue"})";
    const std::string setup = R"({"lists":[)" + list + R"(],"duration":3600,"breaks":{"every":1500,"rest":300},)" +
                              R"("digest":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"})";
    // The order of keys is part of the expectation, as is the number form: whole values carry no
    // decimal point, while the session's end keeps its .5.
    EXPECT_EQ(
        encodeJsonText(snapshot),
        R"({"setup":)" + setup + R"(,"session":{"names":["Social"],"lists":[)" + list +
            R"(],"startedAt":700000000,"endsAt":700003600.5},"windows":[)" +
            R"({"names":["Mornings"],"startsAt":700086400,"endsAt":700090000},)" +
            R"({"names":["Evenings"],"startsAt":700120000,"endsAt":700123600}],"refusal":"Set up a list first."})");
    EXPECT_EQ(decodeJsonText<WidgetSnapshot>(encodeJsonText(snapshot)), snapshot);

    const auto press = fullPress();
    EXPECT_EQ(
        encodeJsonText(press),
        R"({"armed":{"id":"00000000-0000-0000-0000-0000000000B1","setup":)" + setup +
            R"(,"at":100,"until":115},"notice":{"text":"Started.","until":130},)" +
            R"("wake":{"token":"0123456789abcdef0123456789abcdef","armID":"00000000-0000-0000-0000-0000000000B1","until":145}})");
    EXPECT_EQ(decodeJsonText<WidgetPress>(encodeJsonText(press)), press);
}

TEST(WidgetRecords, EmptyValuesWriteOnlyWhatIsAlwaysWritten) {
    // The windows list is written even when empty, whereas absent optional fields leave no key
    // behind, not even a null.
    EXPECT_EQ(encodeJsonText(WidgetSnapshot::empty), R"({"windows":[]})");
    EXPECT_EQ(encodeJsonText(WidgetPress::empty), "{}");
    // Both texts go to both types: a missing windows key reads as no windows, and a press ignores
    // the windows key as unknown.
    for (const char* text : {"{}", R"({"windows":[]})"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decodeJsonText<WidgetSnapshot>(text), WidgetSnapshot::empty);
        EXPECT_EQ(decodeJsonText<WidgetPress>(text), WidgetPress::empty);
    }

    WidgetSetup withoutBreaks = hourWithBreaks();
    withoutBreaks.breaks.reset();
    EXPECT_FALSE(encodeJson(withoutBreaks).contains("breaks"));
    Json json = encodeJson(hourWithBreaks());
    json.erase("breaks");
    EXPECT_EQ(decodeJson<WidgetSetup>(json), withoutBreaks);
}

// Each required key of an inner record, taken away, refuses the record; the optional ones do not.
template <class Record>
void expectEveryKeyRequiredExcept(const Record& record, const std::set<std::string>& optionalKeys) {
    // The keys to try come from the encoded record, so an optional field must be filled in or its
    // absence is never tested.
    const Json json = encodeJson(record);
    for (auto field = json.begin(); field != json.end(); ++field) {
        SCOPED_TRACE(field.key());
        // Erasing from a copy keeps the iterator over the original valid.
        Json without = json;
        without.erase(field.key());
        auto decoded = decodeJson<Record>(without);
        if (optionalKeys.contains(field.key())) {
            EXPECT_TRUE(decoded);
        } else {
            // A failed assertion leaves this helper only: the record's remaining keys go untried,
            // but the calling test carries on with the next record.
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().describe(), "missing key at " + field.key());
        }
    }
}

TEST(WidgetRecords, InnerRecordsRefuseMissingRequiredKeys) {
    const auto snapshot = fullSnapshot();
    const auto press = fullPress();
    expectEveryKeyRequiredExcept(*snapshot.setup, {"breaks"});
    expectEveryKeyRequiredExcept(snapshot.setup->lists[0], {});
    expectEveryKeyRequiredExcept(*snapshot.session, {});
    expectEveryKeyRequiredExcept(snapshot.windows[0], {});
    expectEveryKeyRequiredExcept(*press.armed, {});
    expectEveryKeyRequiredExcept(*press.notice, {});
    expectEveryKeyRequiredExcept(*press.wake, {});

    EXPECT_EQ(decodeJsonText<WidgetPress::Wake>(R"({"token":"t","armID":"not an id","until":1})").error().describe(),
              "expected UUID at armID");
    EXPECT_EQ(decodeJsonText<WidgetPress::Notice>("[]").error().describe(), "expected object");
}

// Pairs an edit of the encoded JSON with the same loss applied to the record in memory. An
// expected loss that is too small or too large fails the comparison, so both must be kept in step.
template <class Record>
struct Damage {
    const char* name;
    std::function<void(Json&)> damage;
    std::function<void(Record&)> expectedLoss;
};

template <class Record>
void expectDamageStaysInItsField(const Record& full, const std::vector<Damage<Record>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json json = encodeJson(full);
        c.damage(json);
        Record expected = full;
        c.expectedLoss(expected);
        auto decoded = decodeJson<Record>(json);
        // Damage inside a field must never fail the outer record, so a refusal here is itself the
        // error.
        ASSERT_TRUE(decoded) << decoded.error().describe();
        EXPECT_EQ(*decoded, expected);
    }
}

TEST(WidgetRecords, SnapshotLosesOnlyTheDamagedField) {
    using Snapshot = WidgetSnapshot;
    // The loss covers the whole top-level field, however deep the damage: one bad list ID drops
    // the entire setup, and one window without its end drops the intact window as well.
    // Neighbouring fields must stay equal to the originals.
    expectDamageStaysInItsField<Snapshot>(
        fullSnapshot(),
        {
            {"setup without digest", [](Json& j) { j["setup"].erase("digest"); }, [](Snapshot& s) { s.setup.reset(); }},
            {"list id not an identifier", [](Json& j) { j["setup"]["lists"][0]["id"] = "x"; },
             [](Snapshot& s) { s.setup.reset(); }},
            {"one window without endsAt", [](Json& j) { j["windows"][1].erase("endsAt"); },
             [](Snapshot& s) { s.windows.clear(); }},
            {"windows null", [](Json& j) { j["windows"] = nullptr; }, [](Snapshot& s) { s.windows.clear(); }},
            {"windows an object", [](Json& j) { j["windows"] = Json::object(); },
             [](Snapshot& s) { s.windows.clear(); }},
            {"session start as text", [](Json& j) { j["session"]["startedAt"] = "today"; },
             [](Snapshot& s) { s.session.reset(); }},
            {"refusal a number", [](Json& j) { j["refusal"] = 3; }, [](Snapshot& s) { s.refusal.reset(); }},
            {"unknown key",
             [](Json& j) {
                 // This becomes a JSON array. An unknown key costs nothing, so the expected loss
                 // is empty.
                 j["extra"] = {1, 2};
             },
             [](Snapshot&) {}},
        });
}

TEST(WidgetRecords, PressLosesOnlyTheDamagedField) {
    using Press = WidgetPress;
    // Elements do not depend on each other when read: the wake survives the loss of the armed
    // element although it carries that element's ID.
    expectDamageStaysInItsField<Press>(
        fullPress(),
        {
            {"armed until as text", [](Json& j) { j["armed"]["until"] = "soon"; }, [](Press& p) { p.armed.reset(); }},
            {"armed setup damaged", [](Json& j) { j["armed"]["setup"]["duration"] = "1h"; },
             [](Press& p) { p.armed.reset(); }},
            {"notice null", [](Json& j) { j["notice"] = nullptr; }, [](Press& p) { p.notice.reset(); }},
            {"wake without token", [](Json& j) { j["wake"].erase("token"); }, [](Press& p) { p.wake.reset(); }},
        });
}

TEST(WidgetRecords, OuterRecordsRefuseOnlyATopLevelThatIsNotAnObject) {
    // The last text is a JSON string, not an object with that key. Even null is refused here,
    // although a null field inside the object is tolerated.
    for (const char* text : {"[]", "[{}]", "3", "null", R"("windows")"}) {
        SCOPED_TRACE(text);
        auto snapshot = decodeJsonText<WidgetSnapshot>(text);
        ASSERT_FALSE(snapshot);
        EXPECT_EQ(snapshot.error().describe(), "expected object");
        auto press = decodeJsonText<WidgetPress>(text);
        ASSERT_FALSE(press);
        EXPECT_EQ(press.error().describe(), "expected object");
    }
}

TEST(WidgetPress, AnElementIsLiveStrictlyBeforeItsUntil) {
    const auto press = fullPress();
    struct Case {
        const char* name;
        Date until;
        std::function<bool(Date)> isLive;
    };
    // Each check asks for the full element back, so returning a different or altered element
    // counts as not live.
    const Case cases[] = {
        {"armed", press.armed->until, [&](Date now) { return press.armedAt(now) == press.armed; }},
        {"notice", press.notice->until, [&](Date now) { return press.noticeAt(now) == press.notice; }},
        {"wake", press.wake->until, [&](Date now) { return press.wakeAt(now) == press.wake; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double until = c.until.sinceReferenceDate;
        // This is the largest double below the end time, so the test would notice even the
        // smallest margin. For the armed element it is just under 115, and 115 itself must already
        // be lapsed.
        EXPECT_TRUE(c.isLive(Date{std::nextafter(until, 0.0)}));
        EXPECT_FALSE(c.isLive(c.until));
        EXPECT_FALSE(c.isLive(c.until + 1));
    }
    // The same moment gives different answers per element: 120 is past 115 but before 130.
    EXPECT_EQ(press.armedAt(Date{120}), std::nullopt);
    EXPECT_EQ(press.noticeAt(Date{120}), press.notice);
    EXPECT_EQ(WidgetPress::empty.wakeAt(Date{0}), std::nullopt);
}

TEST(WidgetRecords, NumbersThatAreNotFiniteCannotBeEncoded) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    auto snapshot = fullSnapshot();
    snapshot.windows[1].endsAt = Date{infinity};
    EXPECT_EQ(encodeFiniteJsonText(snapshot).error().describe(), "non-finite number at windows[1].endsAt");
    // The infinite window end is still in place, so two numbers are now bad and the error names
    // the one in setup, which comes before windows in sorted order too.
    snapshot.setup->duration = nan;
    EXPECT_EQ(encodeFiniteJsonText(snapshot, {.keys = KeyOrder::sorted}).error().describe(),
              "non-finite number at setup.duration");

    auto press = fullPress();
    // The path in the error has to reach through three nested records, and negative infinity is
    // refused like the positive one.
    press.armed->setup.breaks->rest = -infinity;
    EXPECT_EQ(encodeFiniteJsonText(press).error().describe(), "non-finite number at armed.setup.breaks.rest");
    // With finite numbers the checked encoder must give the very text of the unchecked one.
    EXPECT_EQ(encodeFiniteJsonText(fullPress()), encodeJsonText(fullPress()));
}

} // namespace
} // namespace mirelund
