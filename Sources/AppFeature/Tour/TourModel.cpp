/*
 * Decides after each status read which window, if any, to ask for, and remembers the decision in
 * the preferences so that it is not repeated. `setupRead` first fills in unset values, then either
 * hands on the first block or picks the news, writing preferences and pages before it sends a
 * request. `requests` keeps the feeding end in `listener_` for `send` and gives the caller the
 * stream.
 */
#include "AppFeature/Tour/TourModel.h"

#include "AppFeature/Shell/AppPreferences.h"
#include "AppFeature/Tour/AppVersion.h"
#include "DaemonClient/AppEnvironment.h"
#include "MirelundCore/Files/FileSystem.h"
#include "Platform/Preferences/InMemoryPreferencesDomain.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace mirelund::app {

namespace {

// The version a user who finished onboarding before the tour kept its own is taken to have seen.
constexpr std::string_view kSeenBeforeTheTour = "1.0.6";

} // namespace

TourModel::TourModel(Settings settings)
    : appVersion_(std::move(settings.appVersion)), loginItem_(std::move(settings.loginItem)),
      tourDue_(settings.shared, tourDue), firstBlockDue_(settings.shared, firstBlockDue),
      whatsNewSeen_(settings.shared, whatsNewSeen) {}

// Fills in only what was never written. A first read with onboarding unfinished stores a due tour
// and the running version; a first read with it finished stores no tour and the older version, so
// later news can still be shown.
void TourModel::settle(bool finished) {
    if (!tourDue_.get()) tourDue_.set(!finished);
    if (!whatsNewSeen_.get()) whatsNewSeen_.set(finished ? std::string(kSeenBeforeTheTour) : appVersion_);
}

// Raises the stored version to the running one. With 1.2 stored, running 1.1 or 1.2.0 writes
// nothing. A running version that cannot be parsed also writes nothing, while a stored one that
// cannot be parsed is replaced.
void TourModel::recordSeen() {
    const auto running = AppVersion::parse(appVersion_);
    if (!running) return;
    if (const auto& seen = whatsNewSeen_.get()) {
        // A downgrade never lowers it.
        if (const auto stored = AppVersion::parse(*seen); stored && *stored >= *running) return;
    }
    whatsNewSeen_.set(appVersion_);
}

void TourModel::send(Window window) {
    if (listener_) listener_->yield(window);
}

bool TourModel::offersOpenAtLogin() const {
    const auto registration = loginItem_.registration();
    if (registration != LoginItemRegistration::notRegistered && registration != LoginItemRegistration::notFound)
        return false;
    return loginItem_.isInApplications();
}

void TourModel::setupRead(bool finished, const std::function<bool()>& firstBlockCanShow) {
    mainQueueOnly_.check();
    // Must come before the return below: it is what marks the tour as due while onboarding is
    // still under way.
    settle(finished);
    if (!finished) return;
    if (tourDue_.get() == true) {
        // Clearing the mark makes this handover happen once. `firstBlockDue_` is set even when the
        // window cannot be shown now, so the first block stays due.
        tourDue_.set(false);
        firstBlockDue_.set(true);
        recordSeen();
        if (firstBlockCanShow()) send(Window::appWindow);
        return;
    }
    const auto seen = whatsNewSeen_.get();
    if (!seen) return;
    auto announcements = WhatsNew::pick(WhatsNew::releases(), *seen, appVersion_);
    std::erase_if(announcements, [this](const WhatsNew::Announcement& announcement) {
        return announcement.feature == WhatsNew::Feature::openAtLogin && !offersOpenAtLogin();
    });
    // Runs before the empty check, so news whose only page was filtered out still counts as seen.
    recordSeen();
    if (announcements.empty()) return;
    // The pages are in place before the request goes out, so whoever opens the window finds them.
    presentation_.set({std::move(announcements), 0});
    send(Window::tourWindow);
}

platform::AsyncStream<TourModel::Window> TourModel::requests() {
    mainQueueOnly_.check();
    // Far more than could ever wait: one request a status read at most.
    constexpr std::size_t kKept = 64;
    auto ends = platform::makeStream<Window>(kKept);
    if (listener_) listener_->finish();
    listener_.emplace(ends.feed);
    return std::move(ends.stream);
}

void TourModel::turn(int step) {
    mainQueueOnly_.check();
    auto shown = presentation_.get();
    // The cast comes before the subtraction, so no pages gives -1, raised to 0, and not a huge
    // unsigned number. With three pages, a step of 1 from page 2 stays on 2.
    const int last = std::max(static_cast<int>(shown.announcements.size()) - 1, 0);
    shown.page = std::clamp(shown.page + step, 0, last);
    presentation_.set(std::move(shown));
}

std::string bundleShortVersion(const std::filesystem::path& executable) {
    // Far larger than any information file; a bigger one is not ours.
    constexpr std::size_t kInfoLimit = 1 << 20;
    // Climbs from the executable's folder: for Some.app/Contents/MacOS/tool it passes MacOS and
    // reads Contents/Info.json. The nearest "Contents" settles the answer, even when its file is
    // missing or unusable, and the climb ends at the root.
    for (auto folder = executable.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
        if (folder.filename() != "Contents") continue;
        const auto info = readWholeFile(folder / "Info.json", kInfoLimit);
        if (!info) return {};
        const auto parsed = nlohmann::json::parse(*info, nullptr, /*allow_exceptions=*/false);
        // With exceptions off, malformed text gives a discarded value, which is not an object and
        // so ends here too.
        if (!parsed.is_object()) return {};
        const auto version = parsed.find("CFBundleShortVersionString");
        return version != parsed.end() && version->is_string() ? version->get<std::string>() : std::string();
    }
    return {};
}

TourKey::Value TourKey::liveValue(const platform::DependencyValues& values) {
    values.reportIssue("TourModel: no preferences were put in place; the tour keeps nothing");
    // Members are built in declaration order, and each needs the one before it: the domain backs
    // the shared values, which back the model.
    struct Held {
        explicit Held(const platform::DependencyValues& values)
            : shared(domain, values.mainQueue(), values[appEnvironment].logger("tour")),
              model({shared, std::string(), values[loginItem]}) {}
        platform::InMemoryPreferencesDomain domain;
        platform::SharedValues shared;
        TourModel model;
    };
    auto held = std::make_shared<Held>(values);
    // Points at the model but shares ownership of the whole `Held`, so the preferences under the
    // model live as long as any copy of the pointer.
    return {held, &held->model};
}

} // namespace mirelund::app
