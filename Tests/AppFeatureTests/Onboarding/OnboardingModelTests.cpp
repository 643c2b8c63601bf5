/*
 * Drives the onboarding model through installing the background component and moving the app, and
 * checks which step it stands at after each call. Most tests use fakes that return answers set by
 * the test and record calls in order; the last one runs the live relocator on a temporary
 * directory. A test changes an answer, calls refresh or an action, and then reads the step,
 * because the model learns of a change only through such a call.
 */
#include "AppFeature/Onboarding/OnboardingModel.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Testing/FileHelpers.h"
#include "Platform/Testing/TempRoot.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using Kind = OnboardingStep::Kind;
using Status = DaemonInstallationStatus;

// A registrar and a relocator whose answers the test sets and whose calls it reads.
struct OnboardingFakes {
    // What the model is told when it asks for the current status. Registering does not change it,
    // so in the first test the approve step comes from the status that registering returned.
    Status status{Status::Kind::notRegistered};
    DaemonRegistrarClient::Result registered = Status{Status::Kind::requiresApproval};
    std::expected<fs::path, RelocationFailure> moved = fs::path("/opt/Mirelund.app");
    AppLocation location{AppLocation::Kind::inApplications, "/opt/Mirelund.app"};
    bool installedCopyThere = true;
    // One list for both fakes, so a test can check the order between them, such as a move before
    // its relaunch.
    std::vector<std::string> calls;

    // Declared last because its callbacks read the fields above, which must exist by the time the
    // model is built. They hold this object's address, so the fakes must stay where they were
    // created.
    OnboardingModel model{OnboardingModel::Settings{
        .registrar = {.currentStatus = [this] { return status; },
                      .register_ =
                          [this] {
                              // Recorded before the answer is given, so an attempt that is refused
                              // counts as well.
                              calls.emplace_back("register");
                              return registered;
                          },
                      .unregister = [] { return DaemonRegistrarClient::Result(Status{}); },
                      .openLoginItemsSettings = [this] { calls.emplace_back("open settings"); }},
        .relocator = {.currentLocation = [this] { return location; },
                      .moveToApplications =
                          [this] {
                              calls.emplace_back("move");
                              return moved;
                          },
                      .relaunch = [this](const fs::path& bundle) { calls.push_back("relaunch " + bundle.string()); },
                      .isInstalled = [this](const fs::path&) { return installedCopyThere; }},
        .applicationsFolder = "/opt",
        .fileExists = [](const fs::path&) { return true; },
    }};
};

// Without the tick, install must not even reach the registrar. Once approval is pending, neither
// unticking the box nor another install may change the step or register again.
TEST(OnboardingModel, InstallsOnlyOnceTheTermsAreTicked) {
    OnboardingFakes fakes;
    fakes.model.refresh();
    fakes.model.install();
    EXPECT_TRUE(fakes.calls.empty()) << "terms unticked";
    fakes.model.setTermsAccepted(true);
    fakes.model.install();
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"register"}));
    EXPECT_EQ(fakes.model.step(), OnboardingStep::of(Kind::approve));
    fakes.model.setTermsAccepted(false);
    EXPECT_EQ(fakes.model.step(), OnboardingStep::of(Kind::approve)) << "the box belongs to the install step";
    fakes.model.install();
    EXPECT_EQ(fakes.calls.size(), 1U);
}

// A refusal gets a lead-in and exactly one closing full stop: "Not authorised" gains one, while a
// reason that already ends in a stop is left alone. Other failures show their own text without the
// lead-in.
TEST(OnboardingModel, SaysARefusalInOneSentenceAndKeepsTheTerms) {
    struct Case {
        const char* name;
        RegistrationFailure failure;
        std::string sentence;
    };
    const Case cases[] = {
        {"refused", RegistrationFailure::permissionDenied("An administrator did not approve the change."),
         "macOS refused the installation: An administrator did not approve the change."},
        {"refused without a stop", RegistrationFailure::permissionDenied("Not authorised"),
         "macOS refused the installation: Not authorised."},
        {"outside the Applications folder",
         RegistrationFailure::other(
             "com.example.mirelund.precondition", 0,
             "Mirelund must be in your Applications folder to install its background component."),
         "Mirelund must be in your Applications folder to install its background component."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // New fakes for each case, so no message or tick carries over from the one before.
        OnboardingFakes fakes;
        fakes.registered = std::unexpected(c.failure);
        fakes.model.refresh();
        fakes.model.setTermsAccepted(true);
        fakes.model.install();
        // The true means the terms are still ticked, so the user can try again without accepting
        // them a second time.
        EXPECT_EQ(fakes.model.step(), OnboardingStep::install(c.sentence, true));
    }
    OnboardingFakes approvedMeanwhile;
    approvedMeanwhile.registered = std::unexpected(RegistrationFailure::permissionDenied("No."));
    approvedMeanwhile.model.setTermsAccepted(true);
    // The status changes after the tick and refresh is not called, so install itself has to notice
    // that approval is now pending. That outranks the refusal, whose message must not be shown.
    approvedMeanwhile.status = Status{Status::Kind::requiresApproval};
    approvedMeanwhile.model.install();
    EXPECT_EQ(approvedMeanwhile.model.step(), OnboardingStep::of(Kind::approve)) << "no message once approval waits";
}

TEST(OnboardingModel, MovesIntoTheApplicationsFolderOrOffersTheCopyThere) {
    const AppLocation downloads{AppLocation::Kind::elsewhere, "/home/a/Downloads/Mirelund.app"};
    OnboardingFakes fakes;
    // The status and the location both name the copy in Downloads, so the two fakes describe the
    // same situation.
    fakes.status = Status::appNotInApplicationsFolder(downloads.url);
    fakes.location = downloads;
    fakes.model.refresh();
    fakes.model.moveToApplications();
    // The relaunch uses the path that the move returned, not the path the app is running from.
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"move", "relaunch /opt/Mirelund.app"}));
    EXPECT_EQ(fakes.model.step(), OnboardingStep::moveToApplications(downloads)) << "the copy takes over";

    // Cleared so that the next check sees only the calls made from here on.
    fakes.calls.clear();
    // Finding a copy already in place is not treated as an error: the step offers that copy and
    // carries no message.
    fakes.moved = std::unexpected(RelocationFailure::alreadyInstalled("/opt/Mirelund.app"));
    fakes.model.moveToApplications();
    const auto offered =
        OnboardingStep::moveToApplications(downloads, MoveOutcome::existingInstall("/opt/Mirelund.app"));
    EXPECT_EQ(fakes.model.step(), offered);
    EXPECT_EQ(fakes.model.step().message(), std::nullopt);
    fakes.model.openExistingInstall();
    // The one "move" is the attempt that found the copy. Opening the copy goes straight to the
    // relaunch without trying to move again.
    EXPECT_EQ(fakes.calls, (std::vector<std::string>{"move", "relaunch /opt/Mirelund.app"}));
    fakes.model.refresh();
    EXPECT_EQ(fakes.model.step(), offered) << "the copy is still there";
    // A refresh keeps the offer only while the offered copy is still installed. Once it is gone,
    // the step returns to its plain form.
    fakes.installedCopyThere = false;
    fakes.model.refresh();
    EXPECT_EQ(fakes.model.step(), OnboardingStep::moveToApplications(downloads)) << "the move button comes back";

    fakes.moved = std::unexpected(RelocationFailure::failed("No space left on device"));
    fakes.model.moveToApplications();
    // The reason follows the lead-in as it is. No full stop is added here, unlike in a refused
    // installation.
    EXPECT_EQ(fakes.model.step().message(), "Mirelund could not be moved: No space left on device");
}

// Uses real files, since what matters is what a failed move leaves on disk.
TEST(OnboardingModel, AMoveThatFailsHalfWayLeavesTheDiskAsItWas) {
    const platform::testing::TempRoot root;
    const auto bundle = root / "Downloads/Mirelund.app";
    fs::create_directories(bundle / "Contents/MacOS");
    platform::testing::writeFile(bundle / "Contents/MacOS/Mirelund", "#!/bin/sh\n", 0755);
    // The named pipe is what makes the move fail. A regular file sits beside it, so there is
    // ordinary content that may have been copied before the failure.
    ASSERT_EQ(::mkfifo((bundle / "Contents/MacOS/pipe").c_str(), 0600), 0);
    fs::create_directories(root / "opt");
    // The three hand-over callbacks write here. Any entry would mean the app had started switching
    // to a copy that was never completed.
    std::vector<std::string> effects;
    // Only the status callback of the registrar is set, so this test must keep to refreshing and
    // moving and never install.
    OnboardingModel model(OnboardingModel::Settings{
        .registrar = {.currentStatus = [&] { return Status::appNotInApplicationsFolder(bundle.string()); }},
        .relocator = AppRelocatorClient::live({
            .bundle = bundle,
            .applicationsFolder = root / "opt",
            .runningApplications = [] { return std::vector<RelaunchPlan::Running>(); },
            .selfPID = 10,
            .activate = [&](pid_t) { effects.emplace_back("activate"); },
            .launch = [&](const fs::path&) -> std::expected<void, std::string> {
                effects.emplace_back("launch");
                return {};
            },
            .quitLater = [&] { effects.emplace_back("quit"); },
            .log = platform::Logger(std::make_shared<platform::testing::CaptureLogSink>(), "tests", "relocation"),
        }),
        .applicationsFolder = root / "opt",
        .fileExists = [](const fs::path&) { return true; },
    });
    // The model has to learn that the app is outside the Applications folder before it is asked to
    // move it.
    model.refresh();
    model.moveToApplications();
    const auto message = model.step().message();
    ASSERT_TRUE(message);
    // Only the lead-in is compared, because the rest is the reason reported by the failed move.
    EXPECT_TRUE(message->starts_with("Mirelund could not be moved: ")) << *message;
    EXPECT_TRUE(root.names(root / "opt").empty()) << "nothing half copied, nothing hidden left";
    EXPECT_TRUE(effects.empty()) << "no hand-over";
}

} // namespace
} // namespace mirelund::app
