/*
 * Checks that imageDataUri turns PNG bytes into a base64 data URI and gives nullopt for the rest,
 * with a table for padding and refusals and a separate check at the exact size limit.
 */
#include "Platform/UiHtml/ImageDataUri.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace mirelund::platform::ui::html {
namespace {

// The length is given because the bytes hold zeros: built from the bare literal, the string would
// end after the 8-byte signature.
const std::string kPngHead("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);

ImageData bytesOf(std::string bytes) { return ImageData{std::make_shared<const std::string>(std::move(bytes))}; }

TEST(ImageDataUri, TakesOnlyAPngWithinBounds) {
    struct Case {
        const char* name;
        ImageData data;
        std::optional<std::string> uri;
    };
    // The head is 16 bytes: one over five groups of three.
    const std::string uri = "data:image/png;base64,iVBORw0KGgoAAAANSUhEU";
    const Case cases[] = {
        {"one byte over whole groups", bytesOf(kPngHead), uri + "g=="},
        {"two bytes over whole groups", bytesOf(kPngHead + "A"), uri + "kE="},
        {"whole groups", bytesOf(kPngHead + "AB"), uri + "kFC"},
        {"past the limit", bytesOf(kPngHead + std::string(kMaxImageDataBytes - kPngHead.size() + 1, '\0')),
         std::nullopt},
        {"no bytes", ImageData{}, std::nullopt},
        {"empty bytes", bytesOf(""), std::nullopt},
        {"a PNG signature without its header chunk", bytesOf(kPngHead.substr(0, 8) + "\0\0\0\x0dIDAT"), std::nullopt},
        {"an SVG, which could carry script", bytesOf("<svg xmlns=\"http://www.w3.org/2000/svg\"/>"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(imageDataUri(c.data), c.uri);
    }
    const auto atLimit = imageDataUri(bytesOf(kPngHead + std::string(kMaxImageDataBytes - kPngHead.size(), '\0')));
    ASSERT_TRUE(atLimit);
    // 22 is the length of the prefix up to the comma; base64 writes 4 characters for each 3 bytes
    // begun, so 16 bytes give 6 groups and 24 characters.
    EXPECT_EQ(atLimit->size(), 22 + (kMaxImageDataBytes + 2) / 3 * 4);
}

} // namespace
} // namespace mirelund::platform::ui::html
