/*
 * The client finds a picture by adding .png to a site's name inside one folder, and keeps in
 * memory what it found. The tests change the folder between calls to tell a remembered answer from
 * a fresh look at the disk.
 */
#include "AppFeature/Blocklists/SiteIconsClient.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;

// Eight bytes of PNG signature followed by plain text: the client goes by the signature, as the
// rest could not be decoded.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

TEST(SiteIconsClient, ServesAShippedPictureFromItsCacheOnceLoaded) {
    const platform::testing::TempRoot icons;
    platform::testing::writeFile(icons / "example.com.png", kPng);
    const auto client = SiteIconsClient::live(icons.path());

    const auto first = client.image("example.com");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first->bytes, kPng);
    // With the file gone, a second answer can only come from memory.
    fs::remove(icons / "example.com.png");
    EXPECT_EQ(client.image("example.com"), first) << "the same image, without reading the folder again";
    EXPECT_FALSE(SiteIconsClient::live(icons.path()).image("example.com")) << "each value has a cache of its own";
}

TEST(SiteIconsClient, AnswersNothingForANameWithoutAPictureAndLooksAgainNextTime) {
    const platform::testing::TempRoot root;
    fs::create_directories(root / "SiteIcons");
    // A valid picture just outside the folder: "../secret" would reach it if the name were simply
    // joined to the path.
    platform::testing::writeFile(root / "secret.png", kPng);
    platform::testing::writeFile(root / "SiteIcons/broken.com.png", "not a picture");
    // Asking for "example.com" must not find this one, even on a file system that ignores case.
    platform::testing::writeFile(root / "SiteIcons/Example.com.png", kPng);
    const auto client = SiteIconsClient::live(root / "SiteIcons");

    for (const char* name : {"news.example.com", "example.com", "broken.com", "../secret", "", "."}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(client.image(name));
    }
    platform::testing::writeFile(root / "SiteIcons/news.example.com.png", kPng);
    EXPECT_TRUE(client.image("news.example.com")) << "a name without a picture is not remembered";
}

} // namespace
} // namespace mirelund::app
