/*
 * Feeds JSON messages to parsePageEvent and checks what comes out: a PageEvent with the fields its
 * type fills, or an exact error text. The first test takes well-formed messages, with and without
 * optional fields; the second takes a table of messages that must be refused. Both test the result
 * before reading from it, since it holds either an event or an error.
 */
#include "Platform/UiWeb/PageInput.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelund::platform::ui::web {
namespace {

TEST(PageInput, ReadsEachKindOfMessage) {
    auto press = parsePageEvent(R"({"type":"press","id":"0/1#Done/button"})");
    // Stops the test on a failed parse, before the event is dereferenced below; the error text is
    // written out just in that case.
    ASSERT_TRUE(press) << press.error();
    EXPECT_EQ(press->kind, PageEvent::Kind::press);
    EXPECT_EQ(press->identity, "0/1#Done/button");

    auto text = parsePageEvent(R"({"type":"text","id":"f","value":"héllo"})");
    ASSERT_TRUE(text) << text.error();
    EXPECT_EQ(text->text, "héllo");

    auto key = parsePageEvent(R"({"type":"key","key":"escape"})");
    ASSERT_TRUE(key) << key.error();
    EXPECT_EQ(key->key, Key::escape);
    EXPECT_EQ(key->identity, "");
    // The optional focus of a key message lands in identity, the field that carries id for a
    // press; the message above without one leaves it empty.
    auto focused = parsePageEvent(R"({"type":"key","key":"return","focus":"0/2#Skip/button"})");
    ASSERT_TRUE(focused) << focused.error();
    EXPECT_EQ(focused->identity, "0/2#Skip/button");

    auto size = parsePageEvent(R"({"type":"size","id":"g","width":320.5,"height":200})");
    ASSERT_TRUE(size) << size.error();
    // The extra parentheses keep the comma inside Size's braces from splitting the macro's
    // arguments.
    EXPECT_EQ(size->size, (Size{320.5, 200}));

    auto drag = parsePageEvent(R"({"type":"drag","id":"d","phase":"ended","start":[10,10],"location":[25,5]})");
    ASSERT_TRUE(drag) << drag.error();
    EXPECT_EQ(drag->kind, PageEvent::Kind::dragEnded);
    // Translation is location minus start: 25 - 10 = 15 and 5 - 10 = -5, so it may be negative.
    EXPECT_EQ(drag->drag.translation, (Point{15, -5}));

    auto environment = parsePageEvent(R"({"type":"environment","dark":true,"reduceMotion":true,"active":false})");
    ASSERT_TRUE(environment) << environment.error();
    EXPECT_EQ(environment->kind, PageEvent::Kind::environment);
    EXPECT_TRUE(environment->dark);
    EXPECT_TRUE(environment->reduceMotion);
    EXPECT_FALSE(environment->active);
    EXPECT_EQ(environment->content, std::nullopt) << "no content size said";
    // Content is set when width and height are both sent; the rejects below refuse a width without
    // a height.
    auto sized = parsePageEvent(
        R"({"type":"environment","dark":false,"reduceMotion":false,"active":true,"width":345,"height":585})");
    ASSERT_TRUE(sized) << sized.error();
    EXPECT_EQ(sized->content, (Size{345, 585}));
}

TEST(PageInput, RefusesWhatIsMalformedOrOutOfBounds) {
    struct Reject {
        const char* name;
        std::string message;
        const char* error;
    };
    // Errors are compared whole, so rewording one breaks its row. Type, range and length errors
    // end in the key at fault. A value of the right type can still fail on range: 1e9 steps is a
    // number, so the error is about its range.
    const Reject rejects[] = {
        {"not JSON", "{\"type\":", "not a JSON object"},
        {"not an object", R"(["press"])", "not a JSON object"},
        {"unknown type", R"({"type":"eval","id":"x"})", "unknown type"},
        {"missing identity", R"({"type":"press"})", "expected a string at id"},
        {"identity of the wrong type", R"({"type":"press","id":7})", "expected a string at id"},
        {"unknown key", R"({"type":"key","key":"f5"})", "unknown key"},
        {"a focus of the wrong type", R"({"type":"key","key":"return","focus":3})", "expected a string at focus"},
        {"steps past the bound", R"({"type":"step","id":"s","steps":1e9})", "out of range at steps"},
        {"a negative size", R"({"type":"size","id":"g","width":-1,"height":2})", "out of range at width"},
        {"minutes as text", R"({"type":"minutes","id":"t","minutes":"90"})", "expected a number at minutes"},
        {"a point of three", R"({"type":"drag","id":"d","phase":"changed","start":[1,2,3],"location":[1,2]})",
         "expected a point at start"},
        {"an environment without its focus", R"({"type":"environment","dark":false,"reduceMotion":false})",
         "expected a Boolean at active"},
        {"a scheme as text", R"({"type":"environment","dark":"yes","reduceMotion":false,"active":true})",
         "expected a Boolean at dark"},
        {"a content width alone", R"({"type":"environment","dark":false,"reduceMotion":false,"active":true,"width":3})",
         "expected a number at height"},
        {"a content height as text",
         R"({"type":"environment","dark":false,"reduceMotion":false,"active":true,"width":3,"height":"9"})",
         "expected a number at height"},
        {"a content taller than any screen",
         R"({"type":"environment","dark":false,"reduceMotion":false,"active":true,"width":3,"height":1e9})",
         "out of range at height"},
        {"a content of negative width",
         R"({"type":"environment","dark":false,"reduceMotion":false,"active":true,"width":-3,"height":9})",
         "out of range at width"},
        {"text past the bound", R"({"type":"text","id":"f","value":")" + std::string(kMaxPageText + 1, 'x') + "\"}",
         "too long at value"},
    };
    for (const auto& c : rejects) {
        SCOPED_TRACE(c.name);
        auto event = parsePageEvent(c.message);
        // Ends the whole test at the first message that is accepted, since the next line needs an
        // error to read; a wrong error text lets the later rows run.
        ASSERT_FALSE(event);
        EXPECT_EQ(event.error(), c.error);
    }
}

} // namespace
} // namespace mirelund::platform::ui::web
