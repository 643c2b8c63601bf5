// The login item's switch: what each registration reads as, a failed switch's sentence and when it goes, and
// reading again at every activation.

#include "AppFeature/Settings/LoginItemSettingsModel.h"
#include "Platform/Testing/TestRegistry.h"

#include <gtest/gtest.h>

namespace mirelund::app {
namespace {

using platform::testing::TaskProbe;
using platform::testing::TestRegistry;
using LoginState = LoginItemSettingsSection::ViewState;
using LoginAction = LoginItemSettingsSection::ViewAction;

// Tests the login item model against a registration the test controls: the client's closures read
// and write the world's fields, so a test changes a field and then makes the model read again.
// observe() starts the model's status task, and the subscription made there fills `activate`.
// becomeActive() sends through that feed, so it needs observe() first. Both run the queue until
// nothing more is ready, so the expectations after them see a settled state.
struct LoginWorld {
    TestRegistry registry;
    LoginItemRegistration registration = LoginItemRegistration::notRegistered;
    bool inApplications = true;
    // While this is set, registering and unregistering both fail with this text and leave
    // `registration` as it was.
    std::optional<std::string> refusal;
    std::vector<std::string> calls;
    std::optional<platform::StreamFeed<ApplicationClient::Event>> activate;
    // The closures capture `this`, so the world must stay where it was built for as long as the
    // model lives.
    std::shared_ptr<LoginItemSettingsModel> model = std::make_shared<LoginItemSettingsModel>(dependencies());
    // Declared last so that it is destroyed first, while the model and the queue it runs on still
    // exist.
    std::optional<TaskProbe<void>> observing;

    LoginItemSettingsModel::Dependencies dependencies() {
        const auto switching = [this](const char* name, LoginItemRegistration after) {
            return [this, name, after]() -> std::expected<void, LoginItemClient::Failure> {
                // Recorded before the refusal is looked at, so a refused switch counts as a call
                // too.
                calls.push_back(name);
                if (refusal) return std::unexpected(LoginItemClient::Failure{"autostart", 13, *refusal});
                registration = after;
                return {};
            };
        };
        ApplicationClient application = ApplicationClient::preview();
        application.activations = [this] {
            auto [stream, feed] = platform::makeStream<ApplicationClient::Event>(8);
            activate.emplace(std::move(feed));
            // A structured binding is not moved implicitly on return, so the move has to be
            // written out.
            return std::move(stream);
        };
        return {
            LoginItemClient{[this] { return registration; }, [this] { return inApplications; },
                            switching("register", LoginItemRegistration::enabled),
                            switching("unregister", LoginItemRegistration::notRegistered),
                            [this] { calls.push_back("open login items"); }},
            application,
        };
    }
    void observe() {
        observing.emplace(registry.main, model->observeStatus());
        registry.clock.runReady();
    }
    void becomeActive() {
        activate->yield({});
        registry.clock.runReady();
    }
};

TEST(LoginItemSettingsModelStatus, ReadsEachRegistrationAsTheSwitchAndItsNote) {
    struct Case {
        const char* name;
        LoginItemRegistration registration;
        bool inApplications;
        LoginState state;
    };
    // An enabled registration keeps its plain state with inApplications false, while notRegistered
    // with the same flag gets the note about moving the app.
    const Case cases[] = {
        {"enabled", LoginItemRegistration::enabled, false, {true, true, std::nullopt, false}},
        {"not registered", LoginItemRegistration::notRegistered, true, {false, true, std::nullopt, false}},
        {"not found in Applications", LoginItemRegistration::notFound, true, {false, true, std::nullopt, false}},
        {"turned off in the desktop's settings",
         LoginItemRegistration::requiresApproval,
         true,
         {true, true, "Allow Mirelund under Open at Login in System Settings.", true}},
        {"outside Applications",
         LoginItemRegistration::notRegistered,
         false,
         {false, false, "Move Mirelund to the Applications folder to open it at login.", false}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LoginWorld world;
        EXPECT_EQ(world.model->viewState(), (LoginState{false, false, std::nullopt, false})) << "before the first read";
        world.registration = c.registration;
        world.inApplications = c.inApplications;
        // The fields were set after the model was built, and no row expects the state from before
        // the first read, so a match shows that observing did the reading.
        world.observe();
        EXPECT_EQ(world.model->viewState(), c.state);
    }
}

TEST(LoginItemSettingsModelSwitch, AFailureStaysAsTheNoteUntilTheNextActivation) {
    LoginWorld world;
    world.observe();
    world.refusal = "The autostart folder is read-only.";
    // The switch is performed without running the queue, so its result must be there on return:
    // the registration is unchanged and reads as off, with the refusal's text inside the note.
    world.model->perform(LoginAction::setOpensAtLogin(true));
    EXPECT_EQ(world.model->viewState(),
              (LoginState{false, true, "Mirelund couldn't change this: The autostart folder is read-only.", false}));
    world.refusal.reset();
    world.becomeActive();
    EXPECT_EQ(world.model->viewState(), (LoginState{false, true, std::nullopt, false}));

    world.model->perform(LoginAction::setOpensAtLogin(true));
    EXPECT_EQ(world.model->status(), LoginItemStatus::on);
    // Changes the registration without going through the client, so the model learns of it from
    // the next activation.
    world.registration = LoginItemRegistration::notRegistered; // removed in the desktop's settings
    world.becomeActive();
    EXPECT_EQ(world.model->status(), LoginItemStatus::off);
    world.model->perform(LoginAction::openLoginItemsTapped());
    // The refused attempt and the successful one each count as a "register"; the removal made
    // outside the app adds no call.
    EXPECT_EQ(world.calls, (std::vector<std::string>{"register", "register", "open login items"}));
}

} // namespace
} // namespace mirelund::app
