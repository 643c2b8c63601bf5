// Serves the Schedules pane for the browser test, one scene per state the pane can be in, each in light and in
// dark ("<state>/" and "<state>-dark/"): not set up, a first read still under way, a daemon that never answered,
// a schedules file set aside, no schedules, a list with the notification card, a list whose later read failed,
// and a crowded list (32 schedules over 16 lists). Each scene has its own schedules model over a daemon of its
// own that answers as its state needs and stores what is saved, so presses in one page change only that page.
// The editor sheet is opened by pressing in the page. Time starts on Monday 14 December 2026 at 08:00 UTC and
// runs on with the steady clock. Prints the base URL on its first line, then serves until standard input closes.
// Arguments: the address file, and the folder of the page's assets.

#include "PageFixture.h"

#include "AppFeature/Schedules/SchedulesSettingsPane.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "MirelundCore/Calendar/Calendar.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"
#include "Platform/Preferences/SharedValues.h"
#include "Platform/Runtime/OneShot.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace mirelund;
using namespace mirelund::app;
using namespace mirelund::platform;

namespace {

const Calendar kFixtureUTC = *Calendar::inZone("UTC");
const Date kFixtureStart = *kFixtureUTC.date(CalendarDay{2026, 12, 14}, 8, 0);

// The fixture's wall clock: the start, moved on by the steady clock.
Date fixtureNow() {
    static const auto began = std::chrono::steady_clock::now();
    return kFixtureStart + std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

Uuid fixtureID(unsigned char kind, unsigned char tag) {
    Uuid id;
    id.bytes[0] = kind;
    id.bytes[15] = tag;
    return id;
}

Blocklist fixtureList(unsigned char tag, std::string name, std::vector<std::string> domains) {
    return Blocklist{fixtureID(1, tag), std::move(name), std::move(domains), {},
                     std::nullopt,      std::nullopt,    std::nullopt};
}

Schedule fixtureSchedule(unsigned char tag, std::string name, const std::vector<Blocklist>& lists,
                         std::set<int> weekdays, int startMinute, double duration) {
    Schedule schedule;
    schedule.id = fixtureID(2, tag);
    schedule.name = std::move(name);
    schedule.weekdays = std::move(weekdays);
    schedule.startMinute = startMinute;
    schedule.duration = duration;
    for (const auto& list : lists) schedule.blocklists.push_back(BlocklistRef::make(list.id, list.name));
    schedule.domains = Blocklist::unionOf(lists);
    return schedule;
}

// How the scene's daemon answers reads; saves are always stored and answered.
enum class Reads { answer, never, fail, failAfterFirst };

struct FixtureDaemon {
    Reads reads = Reads::answer;
    ScheduleSet set;
    std::optional<std::string> setAside;
    int readCount = 0;
};

boost::asio::awaitable<DaemonResult<ScheduleSet>> fixtureRead(std::shared_ptr<FixtureDaemon> daemon) {
    const int count = ++daemon->readCount;
    if (daemon->reads == Reads::never) (void)co_await OneShot<bool>().wait();
    if (daemon->reads == Reads::fail)
        co_return std::unexpected(DaemonRequestError(DaemonConnectionError::timedOut(std::chrono::seconds(10))));
    if (daemon->reads == Reads::failAfterFirst && count > 1)
        co_return std::unexpected(DaemonRequestError(DaemonConnectionError{DaemonConnectionError::Kind::notConnected}));
    co_return daemon->set;
}

boost::asio::awaitable<DaemonResult<ScheduleSet>> fixtureSave(std::shared_ptr<FixtureDaemon> daemon,
                                                              std::vector<Schedule> schedules) {
    daemon->set.schedules = std::move(schedules);
    daemon->setAside.reset();
    co_return daemon->set;
}

boost::asio::awaitable<DaemonResult<DaemonHealth>> fixtureHealth(std::shared_ptr<FixtureDaemon> daemon) {
    co_return DaemonHealth{.scheduleFailure = daemon->setAside};
}

// The pane's own read on appearance comes first; this one finds the daemon gone.
boost::asio::awaitable<void> fixtureReadAgain(std::shared_ptr<SchedulesSettingsModel> model) {
    (void)co_await model->load();
}

boost::asio::awaitable<NotificationPermission> fixtureNeverAsked() { co_return NotificationPermission::notAsked; }

struct SceneSetup {
    std::string name;
    bool componentEnabled = true;
    Reads reads = Reads::answer;
    std::vector<Blocklist> lists;
    std::vector<Schedule> schedules;
    std::map<Uuid, std::vector<ScheduleRun>> history;
    std::optional<std::string> setAside;
    bool asksForNotifications = false;
};

// One page's world: the model of the scene, its daemon, its lists in a folder of their own, and its host.
class ScheduleScene {
public:
    ScheduleScene(fixtures::PageFixture& fixture, const SceneSetup& setup, const std::filesystem::path& folder,
                  ui::ColorScheme scheme)
        : shared_(domain_, fixture.main, fixture.logger("preferences")),
          lists_(std::make_shared<BlocklistStore>(folder, std::make_shared<NullSink>())) {
        lists_->setLists(setup.lists);
        daemon_->reads = setup.reads;
        daemon_->set.schedules = setup.schedules;
        daemon_->set.history = setup.history;
        daemon_->setAside = setup.setAside;
        auto notices = UserNotificationClient::preview();
        if (setup.asksForNotifications) {
            notices.permission = [] { return fixtureNeverAsked(); };
            Shared<std::optional<std::string>>(shared_, notificationAskPreference).set(std::string("afterSave"));
        }
        auto session = DaemonSessionClient::preview();
        session.healthCheck = [daemon = daemon_] { return fixtureHealth(daemon); };
        model_ = std::make_shared<SchedulesSettingsModel>(SchedulesSettingsModel::Dependencies{
            DaemonScheduleClient{
                [daemon = daemon_] { return fixtureRead(daemon); },
                [daemon = daemon_](std::vector<Schedule> list) { return fixtureSave(daemon, std::move(list)); }},
            std::move(session),
            std::move(notices),
            [enabled = setup.componentEnabled] { return enabled; },
            lists_,
            [] { return kFixtureUTC; },
            [] { return fixtureNow(); },
            [] { return std::string("en_US"); },
            std::make_shared<ScheduleStore>(),
            shared_,
            center_,
            fixture.logger("schedules"),
        });
        tasks_ = std::make_shared<TaskGroup>(fixture.tasks, fixture.logger("ui"));
        ui::EnvironmentValues environment;
        environment.colorScheme = scheme;
        environment.timeZone = "UTC";
        ui::ViewHost::Clock clock = fixtures::PageFixture::steadyClock();
        clock.date = [] { return fixtureNow().sinceReferenceDate; };
        host_ = std::make_unique<ui::ViewHost>(fixture.main, fixture.tasks, clock, fixture.logger("ui"), environment,
                                               ui::view(SchedulesSettingsPane{model_, tasks_, &fixture.tasks}));
        host_->start();
        if (setup.reads == Reads::failAfterFirst) tasks_->spawn("read again", fixtureReadAgain(model_));
    }
    // Ends the page and the tasks its presses started; the scene itself goes only once they have wound down.
    void stop() {
        host_.reset();
        tasks_->cancel();
    }

    [[nodiscard]] ui::ViewHost* host() const { return host_.get(); }

private:
    class NullSink final : public LogSink {
    public:
        void write(const LogRecord&) override {}
    };

    InMemoryPreferencesDomain domain_;
    SharedValues shared_;
    NotificationCenter center_;
    std::shared_ptr<BlocklistStore> lists_;
    std::shared_ptr<FixtureDaemon> daemon_ = std::make_shared<FixtureDaemon>();
    std::shared_ptr<SchedulesSettingsModel> model_;
    std::shared_ptr<TaskGroup> tasks_;
    std::unique_ptr<ui::ViewHost> host_;
};

std::vector<SceneSetup> sceneSetups() {
    const auto social = fixtureList(1, "Social", {"facebook.com", "instagram.com", "tiktok.com", "x.com"});
    const auto news = fixtureList(2, "News", {"nytimes.com", "theguardian.com", "bbc.co.uk"});
    const auto video = fixtureList(3, "Video", {"youtube.com", "twitch.tv", "netflix.com"});
    const auto shopping = fixtureList(4, "Shopping", {"amazon.com", "ebay.com"});
    const auto later = fixtureList(5, "Later", {});
    const auto gone = fixtureList(9, "Games", {"steampowered.com"});
    const std::vector<Blocklist> lists{social, news, video, shopping, later};

    auto mornings = fixtureSchedule(1, "Mornings", {social, news}, {2, 3, 4, 5, 6}, 540, 7'200);
    mornings.breaks = BreakPattern::shortBreaks;
    auto evenings = fixtureSchedule(2, "Evenings", {video}, {2, 3, 4, 5}, 1'260, 5'400);
    evenings.isEnabled = false;
    const auto weekend = fixtureSchedule(3, "Weekend reading", {news, gone, video, shopping}, {7, 1}, 600, 10'800);
    const auto lastMonday = *kFixtureUTC.date(CalendarDay{2026, 12, 11}, 9, 0);
    std::map<Uuid, std::vector<ScheduleRun>> history{
        {mornings.id, {ScheduleRun{lastMonday, ScheduleRun::Outcome::ran, 7'200}}}};

    std::vector<Blocklist> many{social, news, video, shopping};
    for (unsigned char tag = 10; tag < 22; ++tag)
        many.push_back(
            fixtureList(tag, "Reading list " + std::to_string(tag - 9), {"site" + std::to_string(tag) + ".example"}));
    std::vector<Schedule> crowded;
    for (unsigned char tag = 1; tag <= 32; ++tag)
        crowded.push_back(fixtureSchedule(tag, "Focus block " + std::to_string(tag), {many[tag % many.size()]},
                                          {static_cast<int>(tag % 7) + 1}, (tag * 37) % 1'440, 3'600));

    return {
        {.name = "not-installed", .componentEnabled = false},
        {.name = "loading", .reads = Reads::never, .lists = lists},
        {.name = "unreachable", .reads = Reads::fail, .lists = lists},
        {.name = "unreadable",
         .lists = lists,
         .setAside = "schedules.json was not valid JSON (unexpected end of input at line 1), so it was moved to "
                     "schedules.json.broken."},
        {.name = "empty", .lists = lists},
        {.name = "list",
         .lists = lists,
         .schedules = {mornings, evenings, weekend},
         .history = history,
         .asksForNotifications = true},
        {.name = "list-failing",
         .reads = Reads::failAfterFirst,
         .lists = lists,
         .schedules = {mornings, evenings},
         .history = history},
        {.name = "crowded", .lists = many, .schedules = crowded},
    };
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: ScheduleViewsFixture <address file> <assets folder>\n";
        return 2;
    }
    fixtures::PageFixture fixture;
    char folderTemplate[] = "/tmp/mirelund-schedule-views-XXXXXX";
    if (::mkdtemp(folderTemplate) == nullptr) {
        std::cerr << "no folder for the lists\n";
        return 1;
    }
    const std::filesystem::path folder(folderTemplate);
    std::vector<std::unique_ptr<ScheduleScene>> scenes;
    std::vector<fixtures::PageFixture::Scene> served;
    fixture.onMain([&] {
        for (const auto& setup : sceneSetups()) {
            for (const auto scheme : {ui::ColorScheme::light, ui::ColorScheme::dark}) {
                const std::string name = setup.name + (scheme == ui::ColorScheme::dark ? "-dark" : "");
                scenes.push_back(std::make_unique<ScheduleScene>(fixture, setup, folder / name, scheme));
                served.push_back({name, scenes.back()->host()});
            }
        }
    });
    const int status = fixture.serve(argv, served, "Mirelund schedules");
    fixture.onMain([&] {
        for (auto& scene : scenes) scene->stop();
    });
    fixture.onMain([&] { scenes.clear(); });
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
