#include "Platform/TextMeasure/TextMeasure.h"

#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

namespace mirelund::platform {
namespace {

std::shared_ptr<const TextMeasure> pageFonts() {
    auto measure = TextMeasure::open(MIRELUND_PAGE_FONTS);
    EXPECT_TRUE(measure) << measure.error().describe();
    return measure ? *measure : nullptr;
}

// The widths Chromium 156 gives these texts in the same files: a page that loads the four faces with
// @font-face, as our stylesheet does, and reads a 2-D canvas's measureText(text).width under
// `font = "<weight> <size>px Inter"` (the DOM's getBoundingClientRect agrees to 1/64 px).
TEST(TextMeasure, AgreesWithTheBrowserOnThePageFonts) {
    struct Case {
        const char* text;
        int weight;
        double size;
        double browser;
    };
    const Case cases[] = {
        {"Focus", 400, 100, 280.5389099121094},
        {"Reading, Social", 400, 8.5, 61.405914306640625},
        {"Start focusing now", 400, 7.2, 63.98023986816406}, // set at 7.1875
        {"Start focusing now", 400, 6.4, 56.891937255859375},
        {"Start focusing now", 400, 4.25, 37.832427978515625},
        {"Hello, World! 9:41", 400, 13, 107.04736328125},
        {"AV Wa Te", 400, 100, 445.31109619140625}, // kerning pairs
        {"fi ffl", 400, 100, 183.80624389648438},   // ligatures
        {"Ünïcödé — ellipsis…", 400, 100, 949.144775390625},
        {"Ready?", 500, 100, 351.2418212890625},
        {"Block apps and websites", 600, 100, 1197.546142578125},
    };
    auto measure = pageFonts();
    ASSERT_TRUE(measure);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The browser adds up its advances in single precision: within a few thousandths of a pixel.
        EXPECT_NEAR(measure->width(c.text, c.size, c.weight), c.browser, 0.005);
    }
}

TEST(TextMeasure, ScalesWithSizeAndPicksTheFaceByWeight) {
    auto measure = pageFonts();
    ASSERT_TRUE(measure);
    const double at10 = measure->width("Start a block", 10);
    EXPECT_DOUBLE_EQ(measure->width("Start a block", 8.5), at10 * 0.85);
    EXPECT_DOUBLE_EQ(measure->width("Start a block", 20), at10 * 2);
    // Sizes between the page's 1/64 steps are set at the step below.
    EXPECT_DOUBLE_EQ(measure->width("Start a block", 7.2), at10 * 0.71875);
    EXPECT_DOUBLE_EQ(measure->width("Start a block", 7.2 + 1.0 / 64), at10 * (0.71875 + 0.1 / 64));
    EXPECT_EQ(measure->width("", 10), 0);
    EXPECT_EQ(measure->width("Start", 0), 0);

    // Only four faces are served: lighter weights fall to the regular one and heavier ones to the bold.
    struct Case {
        int weight;
        int face;
    };
    for (const Case& c : {Case{100, 400}, Case{300, 400}, Case{450, 400}, Case{500, 500}, Case{550, 600},
                          Case{600, 600}, Case{700, 700}, Case{900, 700}}) {
        SCOPED_TRACE(c.weight);
        EXPECT_EQ(measure->width("Start a block", 10, c.weight), measure->width("Start a block", 10, c.face));
    }
    EXPECT_LT(measure->width("Start a block", 10, 400), measure->width("Start a block", 10, 500));
    EXPECT_LT(measure->width("Start a block", 10, 600), measure->width("Start a block", 10, 700));
}

TEST(TextMeasure, MeasuresBrokenUtf8AndSharedUseAcrossThreads) {
    auto measure = pageFonts();
    ASSERT_TRUE(measure);
    EXPECT_GT(measure->width("\xff\xfe broken", 10), measure->width(" broken", 10));

    const double expected = measure->width("Reading, Social", 8.5);
    std::vector<std::thread> threads;
    std::vector<double> seen(4);
    for (std::size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) seen[t] = measure->width("Reading, Social", 8.5);
        });
    for (auto& thread : threads) thread.join();
    for (double w : seen) EXPECT_EQ(w, expected);
}

TEST(TextMeasure, RefusesAFolderWithoutTheFacesNamingTheFile) {
    testing::TempRoot root;
    auto missing = TextMeasure::open(root.path());
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().file, root.path() / "Inter-Regular.otf");

    std::filesystem::copy_file(std::filesystem::path(MIRELUND_PAGE_FONTS) / "Inter-Regular.otf",
                               root.path() / "Inter-Regular.otf");
    std::ofstream(root.path() / "Inter-Medium.otf") << "not a font";
    auto broken = TextMeasure::open(root.path());
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().file, root.path() / "Inter-Medium.otf");
    EXPECT_EQ(broken.error().reason, "not a font FreeType can open");
}

} // namespace
} // namespace mirelund::platform
