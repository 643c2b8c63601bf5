// "Add Widget" hands the size to the widget host of the installed bundle, and nothing runs from elsewhere.

#include "AppFeature/Widget/WidgetHostLaunch.h"
#include "AppFeature/Widget/WidgetPlacer.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/RecordingLauncher.h"
#include "Platform/Testing/TempRoot.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using HostLaunches = std::vector<std::vector<std::string>>;

TEST(WidgetHostLaunch, PlacesThroughTheBundlesHostOnly) {
    platform::testing::TempRoot folder;
    const auto installed = folder / "Mirelund.app";
    const auto host = (installed / "Contents/MacOS/MirelundWidgets").string();
    std::filesystem::create_directories(installed / "Contents/MacOS");
    platform::testing::writeFile(host, "", 0755);
    const auto sink = std::make_shared<platform::testing::CaptureLogSink>();
    const platform::Logger log(sink, "com.example.mirelund.widget", "place");
    platform::testing::RecordingLauncher launcher;

    startWidgetHost(Bundle{installed}, launcher, log);
    for (const auto family : {widget::WidgetFamily::systemSmall, widget::WidgetFamily::systemMedium}) {
        launchWidgetHost(Bundle{installed}, launcher, {"--add", std::string(addArgument(family))}, log);
    }
    EXPECT_EQ(launcher.launches, (HostLaunches{{host}, {host, "--add", "small"}, {host, "--add", "medium"}}));
    EXPECT_EQ(sink->messages(), std::vector<std::string>{});

    // A build folder, or a bundle without its host: the start at launch is quiet, a person's request is not.
    for (const auto& elsewhere : {folder / "build", folder / "Empty.app"}) {
        SCOPED_TRACE(elsewhere.string());
        startWidgetHost(Bundle{elsewhere}, launcher, log);
        launchWidgetHost(Bundle{elsewhere}, launcher, {"--add", "small"}, log);
    }
    EXPECT_EQ(launcher.launches.size(), 3u);
    EXPECT_EQ(sink->messages(platform::LogLevel::error).size(), 2u);

    launcher.failure = platform::LaunchError{"posix_spawn", host, 2};
    launchWidgetHost(Bundle{installed}, launcher, {"--add", "small"}, log);
    EXPECT_TRUE(sink->messages(platform::LogLevel::error).back().starts_with("the widgets did not start: "));
}

} // namespace
} // namespace mirelund::app
