/*
 * Turns a daemon installation status and the place of the bundle into one onboarding step, then
 * checks what that step offers the screen. A step is compared as a plain value, so each test
 * builds the expected one with the same factories and uses equality. The tests follow a step
 * through its life: derived from a status, merged with a newer one on a refresh, edited by the
 * user, and finally shown as a three-line checklist. No daemon or real bundle takes part, because
 * the file lookup is passed in as a function.
 */
#include "AppFeature/Onboarding/OnboardingStep.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

namespace fs = std::filesystem;
using Kind = OnboardingStep::Kind;

const fs::path kOpt = "/opt";
const fs::path kBundle = "/opt/Mirelund.app";

// Derives a step for the bundle in /opt, with a lookup that finds one path only: the bundle's own
// plistURL. If the code under test asked for another path, it would get false even with
// unitsPresent true, and the "reported missing but there" case would come out as brokenBuild
// instead of install.
OnboardingStep derive(const DaemonInstallationStatus& status, bool unitsPresent = true) {
    return OnboardingStep::from(status, kBundle, kOpt, [unitsPresent](const fs::path& path) {
        return unitsPresent && path == OnboardingStep::plistURL(kBundle);
    });
}

TEST(OnboardingSteps, AreDerivedFromEachStatus) {
    using Status = DaemonInstallationStatus;
    struct Case {
        const char* name;
        Status status;
        bool unitsPresent;
        OnboardingStep step;
    };
    // The status alone doesn't settle two of these. plistNotFound is checked against the files,
    // giving install when they are there and brokenBuild when not. A bundle reported outside the
    // Applications folder is sorted again by its path: /opt/Tools/Mirelund.app lies below /opt and
    // counts as inApplications, while an Applications folder in a home directory is elsewhere,
    // since only the folder passed in counts.
    const Case cases[] = {
        {"not registered", Status{Status::Kind::notRegistered}, true, OnboardingStep::install()},
        {"waiting for approval", Status{Status::Kind::requiresApproval}, true, OnboardingStep::of(Kind::approve)},
        {"enabled", Status{Status::Kind::enabled}, true, OnboardingStep::of(Kind::ready)},
        {"units reported missing but there", Status{Status::Kind::plistNotFound}, true, OnboardingStep::install()},
        {"units missing", Status{Status::Kind::plistNotFound}, false, OnboardingStep::of(Kind::brokenBuild)},
        {"in Downloads", Status::appNotInApplicationsFolder("/home/a/Downloads/Mirelund.app"), true,
         OnboardingStep::moveToApplications({AppLocation::Kind::elsewhere, "/home/a/Downloads/Mirelund.app"})},
        {"a user's own Applications folder", Status::appNotInApplicationsFolder("/home/a/Applications/Mirelund.app"),
         true, OnboardingStep::moveToApplications({AppLocation::Kind::elsewhere, "/home/a/Applications/Mirelund.app"})},
        {"translocated", Status::appNotInApplicationsFolder("/private/var/AppTranslocation/X/d/Mirelund.app"), true,
         OnboardingStep::moveToApplications(
             {AppLocation::Kind::translocated, "/private/var/AppTranslocation/X/d/Mirelund.app"})},
        {"a subfolder of the Applications folder", Status::appNotInApplicationsFolder("/opt/Tools/Mirelund.app"), true,
         OnboardingStep::moveToApplications({AppLocation::Kind::inApplications, "/opt/Tools/Mirelund.app"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(derive(c.status, c.unitsPresent), c.step);
    }
}

TEST(OnboardingSteps, ExplainWhereTheBundleRuns) {
    // The text names the folder that holds the bundle, not the bundle itself, so the last path
    // component must be gone.
    EXPECT_EQ(explanation({AppLocation::Kind::elsewhere, "/home/someone/Applications/Mirelund.app"}),
              "Mirelund is running from /home/someone/Applications. The background component can only be installed "
              "from your Applications folder.");
    EXPECT_EQ(explanation({AppLocation::Kind::inApplications, "/opt/Mirelund.app"}),
              "Mirelund is in your Applications folder.");
    EXPECT_TRUE(
        explanation({AppLocation::Kind::translocated, "/tmp/.mount_x/Mirelund.app"}).starts_with("macOS is running"));
}

TEST(OnboardingSteps, KeepWhatTheUserDidAcrossARefresh) {
    const AppLocation downloads{AppLocation::Kind::elsewhere, "/home/a/Downloads/Mirelund.app"};
    const AppLocation mounted{AppLocation::Kind::translocated, "/tmp/.mount_x/Mirelund.app"};
    const auto existing = MoveOutcome::existingInstall("/opt/Mirelund.app");
    struct Case {
        const char* name;
        OnboardingStep current, fresh, kept;
    };
    // A refresh keeps what the user did only while the kind of step stays the same. Install holds
    // on to its refusal and ticked terms, and a move keeps its outcome but takes the fresh
    // location. When the kind changes, the fresh step wins whole, so nothing typed or refused
    // earlier leaks into approve.
    const Case cases[] = {
        {"install keeps its refusal and ticked terms", OnboardingStep::install("No.", true), OnboardingStep::install(),
         OnboardingStep::install("No.", true)},
        {"install gives way to approve", OnboardingStep::install("No.", true), OnboardingStep::of(Kind::approve),
         OnboardingStep::of(Kind::approve)},
        {"a move keeps its outcome at the fresh place", OnboardingStep::moveToApplications(downloads, existing),
         OnboardingStep::moveToApplications(mounted), OnboardingStep::moveToApplications(mounted, existing)},
        {"ready returns to install", OnboardingStep::of(Kind::ready), OnboardingStep::install(),
         OnboardingStep::install()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.current.refreshed(c.fresh), c.kept);
    }
}

TEST(OnboardingSteps, EditOnlyTheInstallStepAndSayItsMessage) {
    const AppLocation downloads{AppLocation::Kind::elsewhere, "/home/a/Downloads/Mirelund.app"};
    // The move step carries an outcome here on purpose: an existing install is not a message,
    // whereas the failed outcome at the end of this test is.
    const OnboardingStep others[] = {
        OnboardingStep::of(Kind::approve), OnboardingStep::of(Kind::ready), OnboardingStep::of(Kind::brokenBuild),
        OnboardingStep::moveToApplications(downloads, MoveOutcome::existingInstall("/opt/Mirelund.app"))};
    for (const auto& step : others) {
        EXPECT_EQ(step.refused("No."), step);
        EXPECT_EQ(step.withTermsAccepted(true), step);
        EXPECT_EQ(step.message(), std::nullopt);
        EXPECT_FALSE(step.canInstall());
    }
    // The refusal comes after the tick and must not undo it, so the user can try again without
    // accepting the terms a second time.
    const auto ticked = OnboardingStep::install().withTermsAccepted(true).refused("No.");
    EXPECT_EQ(ticked, OnboardingStep::install("No.", true));
    EXPECT_TRUE(ticked.canInstall());
    EXPECT_EQ(ticked.message(), "No.");
    EXPECT_EQ(OnboardingStep::moveToApplications(downloads, MoveOutcome::failed("It failed.")).message(), "It failed.");
}

TEST(OnboardingSteps, TickTheChecklistAsFarAsTheStepHasCome) {
    const AppLocation downloads{AppLocation::Kind::elsewhere, "/home/a/Downloads/Mirelund.app"};
    struct Case {
        const char* name;
        OnboardingStep step;
        std::vector<bool> done;
    };
    // Each row lists the ticks for move, install and approve in that order. A broken build is
    // ticked like install: the bundle is in place, but nothing has been installed yet.
    const Case cases[] = {
        {"move", OnboardingStep::moveToApplications(downloads), {false, false, false}},
        {"install", OnboardingStep::install(), {true, false, false}},
        {"broken build", OnboardingStep::of(Kind::brokenBuild), {true, false, false}},
        {"approve", OnboardingStep::of(Kind::approve), {true, true, false}},
        {"ready", OnboardingStep::of(Kind::ready), {true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = SetupStep::all(c.step);
        // Stops before the loop if the count is off, because the loop indexes done, which has
        // three entries, by the position in lines.
        ASSERT_EQ(lines.size(), 3U);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].id, static_cast<int>(i + 1));
            EXPECT_EQ(lines[i].isDone, c.done[i]);
        }
    }
    EXPECT_EQ(SetupStep::all(OnboardingStep::install())[1].title,
              "Install the background component. It runs with administrator rights.");
}

} // namespace
} // namespace mirelund::app
