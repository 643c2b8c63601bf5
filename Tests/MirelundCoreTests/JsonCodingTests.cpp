/*
 * Exercises the JSON layer through a small record, Sample, whose codec is written here in the same
 * way as a real one: an ObjectWriter chain to encode, an ObjectReader to decode. The tests go from
 * value to text and back, and compare both the text and the wording of errors. Further tests cover
 * the size limits on incoming text, exact doubles, UUIDs, maps keyed by UUID and invalid UTF-8.
 */
#include "MirelundCore/Coding/Json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mirelund {
namespace {

enum class Shade { light, dark };

// Has one member for each kind of field the codec treats differently: integer, double, optional,
// list of enum cases, and date. The defaulted comparison lets a test check a whole decoded record
// at once.
struct Sample {
    std::int64_t count = 0;
    double length = 0;
    std::optional<std::string> label;
    std::vector<Shade> shades;
    Date at;

    bool operator==(const Sample&) const = default;
};

} // namespace

// An explicit specialization must sit in a namespace that encloses the primary template, so the
// unnamed namespace closes before this and opens again after the codec.
template <>
struct EnumCases<Shade> {
    static constexpr std::array cases{std::pair{Shade::light, std::string_view("light")},
                                      std::pair{Shade::dark, std::string_view("dark")}};
};

// Has to come before the two definitions below, which supply the codec's encode and decode.
MIRELUND_JSON_CODEC(Sample);

// The order of these calls is the order of keys in the text unless sorted keys are asked for. An
// empty label writes no key at all, rather than null.
Json JsonCodec<Sample>::encode(const Sample& value) {
    return ObjectWriter()
        .field("count", value.count)
        .field("length", value.length)
        .field("label", value.label)
        .field("shades", value.shades)
        .field("at", value.at)
        .done();
}

Decoded<Sample> JsonCodec<Sample>::decode(const Json& json) {
    // Each read hands back a plain value, and whether the caller gets the sample or an error is
    // settled in finish. For the text [1] the reader reports "expected object", even though the
    // reads of required keys still follow.
    ObjectReader reader(json);
    Sample sample{
        .count = reader.required<std::int64_t>("count"),
        .length = reader.required<double>("length"),
        .label = reader.optional<std::string>("label"),
        .shades = reader.optional<std::vector<Shade>>("shades", {}),
        .at = reader.required<Date>("at"),
    };
    return reader.finish(std::move(sample));
}

namespace {

TEST(JsonCoding, WritesFieldsInDeclarationOrderAndLeavesOutAbsentOptionals) {
    Sample sample{.count = 3, .length = 1500, .shades = {Shade::dark}, .at = Date{10.5}};
    // The double 1500 is written without a fraction, just like an integer, and the unset label
    // leaves no trace.
    EXPECT_EQ(encodeJsonText(sample), R"({"count":3,"length":1500,"shades":["dark"],"at":10.5})");
    sample.label = "Work";
    EXPECT_EQ(encodeJsonText(sample, {.keys = KeyOrder::sorted}),
              R"({"at":10.5,"count":3,"label":"Work","length":1500,"shades":["dark"]})");
    EXPECT_EQ(encodeJsonText(sample, {.keys = KeyOrder::sorted, .layout = Layout::pretty}),
              "{\n  \"at\": 10.5,\n  \"count\": 3,\n  \"label\": \"Work\",\n  \"length\": 1500,\n  \"shades\": [\n    "
              "\"dark\"\n  ]\n}");
}

TEST(JsonCoding, ReadsNullAsAbsentAndIgnoresUnknownKeys) {
    // 3.0 passes as the integer 3 because its fraction is zero; the table below has 3.5 refused.
    // The unknown key "extra" is skipped whatever its value.
    auto decoded = decodeJsonText<Sample>(R"({"count":3.0,"length":2,"label":null,"shades":null,"extra":[1],"at":-1})");
    ASSERT_TRUE(decoded) << decoded.error().describe();
    EXPECT_EQ(*decoded, (Sample{.count = 3, .length = 2, .at = Date{-1}}));
}

struct Reject {
    const char* name;
    const char* json;
    const char* error;
};

// Errors name the path to the bad value, with list positions counted from zero, so "dim" in second
// place is at shades[1]. Null and a missing key give the same error for a required field.
// 9223372036854775808 is one more than the largest 64-bit signed integer, so it must be refused
// and not wrapped or rounded.
constexpr Reject kRejects[] = {
    {"not an object", R"([1])", "expected object"},
    {"missing key", R"({"length":1,"at":0})", "missing key at count"},
    {"null for a required key", R"({"count":null,"length":1,"at":0})", "missing key at count"},
    {"fraction for integer", R"({"count":3.5,"length":1,"at":0})", "expected integer at count"},
    {"integer beyond range", R"({"count":9223372036854775808,"length":1,"at":0})", "expected integer at count"},
    {"string for number", R"({"count":1,"length":"1","at":0})", "expected number at length"},
    {"boolean for number", R"({"count":1,"length":true,"at":0})", "expected number at length"},
    {"unknown case", R"({"count":1,"length":1,"shades":["light","dim"],"at":0})", "unknown case \"dim\" at shades[1]"},
    {"wrong optional type", R"({"count":1,"length":1,"label":7,"at":0})", "expected string at label"},
    {"malformed text", R"({"count":1,)", "malformed JSON"},
    {"a number no double holds", R"({"count":1,"length":1e400,"at":0})", "number out of range"},
};

TEST(JsonCoding, RefusesMalformedRecordsWithTheReason) {
    for (const auto& reject : kRejects) {
        SCOPED_TRACE(reject.name);
        auto decoded = decodeJsonText<Sample>(reject.json);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().describe(), reject.error);
    }
}

// Refused on the raw bytes: a value this deep or this wide costs more to build, copy and search than its length.
TEST(JsonCoding, RefusesTextNestedOrSpreadBeyondAnyRecord) {
    // Builds balanced empty lists: a depth of 2 gives [[]].
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // The text starts with three keys, so numbering from 3 makes the object hold exactly the
    // requested count: for 5 it adds k3 and k4. The count must be at least 3.
    const auto withKeys = [](std::size_t count) {
        std::string text = R"({"count":1,"length":1,"at":0)";
        for (std::size_t key = 3; key < count; ++key) text += ",\"k" + std::to_string(key) + "\":0";
        return text + "}";
    };
    // Left open after the label's colon, so each case that uses it must supply the label's value
    // and the closing brace.
    const std::string record = R"({"count":1,"length":1,"at":0,"label":)";
    // Holds 100,000 small lists side by side. Inside the record they reach a depth of just three,
    // which shows that the limit is on depth and not on the number of brackets.
    std::string longList;
    for (int element = 0; element < 100'000; ++element) longList += ",[0]";
    struct Case {
        const char* name;
        std::string text;
        // Empty when the text has to decode.
        std::optional<std::string> error;
    };
    // The record itself is one level, so kMaxJsonNesting - 1 lists inside it land exactly on the
    // limit. In the string case, an escaped quote and an escaped backslash come before 1,000
    // brackets: a scan that took that quote for the end of the string would count the brackets as
    // nesting and refuse a valid record.
    const Case cases[] = {
        {"as deep as allowed", record + "\"a\",\"extra\":" + nested(kMaxJsonNesting - 1) + "}", std::nullopt},
        {"one level deeper", record + "\"a\",\"extra\":" + nested(kMaxJsonNesting) + "}", "JSON nested too deeply"},
        {"a deep list before another key", R"({"extra":)" + nested(100'000) + R"(,"count":1})",
         "JSON nested too deeply"},
        {"deep and unclosed", std::string(100'000, '{'), "JSON nested too deeply"},
        {"brackets inside strings", record + R"("\"[[{{\\)" + std::string(1000, '[') + R"("})", std::nullopt},
        {"as many keys as allowed", withKeys(kMaxJsonObjectKeys), std::nullopt},
        {"one key more", withKeys(kMaxJsonObjectKeys + 1), "JSON object with too many keys"},
        {"a long list", R"({"count":1,"length":1,"at":0,"extra":[0)" + longList + "]}", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = decodeJsonText<Sample>(c.text);
        if (c.error) {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error().describe(), *c.error);
        } else {
            EXPECT_TRUE(decoded) << decoded.error().describe();
        }
    }
}

TEST(JsonCoding, DoublesRoundTripExactly) {
    // Includes the smallest positive and the largest finite double. The literal 9007199254740993.0
    // is 2^53 + 1, which no double can hold, so the value under test is already rounded to
    // 9007199254740992.
    const double values[] = {0.1,
                             1.0 / 3.0,
                             1e-300,
                             6.02e23,
                             86400,
                             -0.0,
                             9007199254740993.0,
                             123456789.123456789,
                             std::numeric_limits<double>::denorm_min(),
                             std::numeric_limits<double>::max()};
    for (double value : values) {
        SCOPED_TRACE(value);
        auto text = encodeJsonText(value);
        auto decoded = decodeJsonText<double>(text);
        ASSERT_TRUE(decoded);
        // -0.0 compares equal to 0.0, so a lost sign would slip past the comparison of values
        // below.
        EXPECT_EQ(std::signbit(*decoded), std::signbit(value));
        EXPECT_EQ(*decoded, value);
    }
    EXPECT_EQ(encodeJsonText(3600.0), "3600");
    EXPECT_EQ(encodeJsonText(0.25), "0.25");
}

TEST(JsonCoding, IdentifiersAreWrittenUpperCaseAndReadInEitherCase) {
    auto lower = decodeJsonText<Uuid>(R"("e621e1f8-c36c-495a-93fc-0c247a3e6e5f")");
    ASSERT_TRUE(lower);
    EXPECT_EQ(encodeJsonText(*lower), R"("E621E1F8-C36C-495A-93FC-0C247A3E6E5F")");
    // The hyphens are required, and a form in braces is refused.
    for (const char* bad :
         {R"("E621E1F8C36C495A93FC0C247A3E6E5F")", R"("{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}")", R"("")"}) {
        SCOPED_TRACE(bad);
        auto decoded = decodeJsonText<Uuid>(bad);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().describe(), "expected UUID");
    }
}

TEST(JsonCoding, MapsKeyedByIdentifierAlternateKeysAndValues) {
    const auto first = *Uuid::parse("00000000-0000-0000-0000-00000000000A");
    const auto second = *Uuid::parse("00000000-0000-0000-0000-00000000000B");
    // Inserted in reverse, but std::map iterates in key order, so the text starts with the
    // identifier ending in A.
    std::map<Uuid, Date> fired{{second, Date{2}}, {first, Date{1.5}}};
    const auto text = encodeJsonText(fired);
    EXPECT_EQ(text, R"(["00000000-0000-0000-0000-00000000000A",1.5,"00000000-0000-0000-0000-00000000000B",2])");
    EXPECT_EQ((decodeJsonText<std::map<Uuid, Date>>(text)), fired);

    // One element is a key with no value to go with it. In the next case the path [0] is the
    // position in the flat array, not the number of the pair.
    auto odd = decodeJsonText<std::map<Uuid, Date>>(R"(["00000000-0000-0000-0000-00000000000A"])");
    ASSERT_FALSE(odd);
    EXPECT_EQ(odd.error().describe(), "expected alternating keys and values");
    auto badKey = decodeJsonText<std::map<Uuid, Date>>(R"(["x",1])");
    ASSERT_FALSE(badKey);
    EXPECT_EQ(badKey.error().describe(), "expected UUID at [0]");
}

TEST(JsonCoding, InvalidUtf8IsWrittenAsReplacementCharacters) {
    // The byte FF never occurs in UTF-8, and EF BF BD encodes the replacement character U+FFFD.
    // The literals are split before "b" because a hex escape takes in as many hex digits as
    // follow, and b is one of them.
    EXPECT_EQ(encodeJsonText(std::string("a\xFF"
                                         "b")),
              "\"a\xEF\xBF\xBD"
              "b\"");
    // Reading is stricter than writing: the same byte in incoming text is refused and not
    // replaced.
    EXPECT_FALSE(parseJsonText("\"a\xFF\""));
}

} // namespace
} // namespace mirelund
