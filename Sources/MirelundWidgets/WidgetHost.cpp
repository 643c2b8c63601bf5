/*
 * Turns stored placements into live widgets and drives them with coroutines on the main queue.
 * Placing or restoring a widget builds its scene first, then starts a timeline task that works out
 * entries, waits for their dates and puts each face into the scene as its root. The chips in a
 * face lead back here: a press runs an intent and, for arming and starting, restarts that widget's
 * timeline so the face follows the new records. Callbacks and tasks carry a widget's id and look
 * it up again, because it may be removed between steps.
 */
#include "MirelundWidgets/WidgetHost.h"

#include "MirelundCore/Identities.h"
#include "Platform/Runtime/Cancellation.h"
#include "WidgetFeature/StartWidgetProvider.h"
#include "WidgetFeature/StartWidgetView.h"
#include "WidgetFeature/WidgetIntents.h"
#include "WidgetFeature/WidgetLink.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

namespace mirelund::widget {

namespace ui = platform::ui;

// `scene` stays null until show() fills it, and `face` stays empty until the first timeline entry
// is shown, so the first setFace() call always sets a root.
struct WidgetHost::Widget {
    Placement placement;
    std::unique_ptr<ui::ViewHost> scene;
    std::optional<StartWidgetFace> face;
    // The widget's timeline: replaced, and so cancelled, by each new one.
    std::unique_ptr<platform::TaskGroup> timeline;
};

namespace {

constexpr auto kCloseGrace = std::chrono::seconds(3);

// The cast drops fractions finer than the clock's tick, so a wait may end just before the entry's
// date. following() accepts that, as it leaves the entry only on a clock change.
[[nodiscard]] platform::WallTime wallTime(Date date) {
    const auto since = std::chrono::duration<double>(date.unixSeconds());
    return platform::WallTime(std::chrono::duration_cast<platform::Duration>(since));
}

} // namespace

// The parameter is moved from first, so the other members read `environment_`, which must stay
// declared before them.
WidgetHost::WidgetHost(WidgetHostEnvironment environment)
    : environment_(std::move(environment)), log_(environment_.logSink, std::string(WidgetIdentity::bundleID), "host"),
      presses_(environment_.tasks, platform::Logger(environment_.logSink, LogSubsystem::widget(), "press")) {}

WidgetHost::~WidgetHost() {
    // Dropped first, so a window's close reported during teardown finds no host.
    self_.reset();
    reloads_.reset();
    presses_.cancel();
    // Windows are not closed and nothing is saved here: the placements stay in the file for the
    // next start.
    for (auto& [id, widget] : widgets_) {
        widget->timeline.reset();
        if (environment_.stopPage) environment_.stopPage(widget->placement);
    }
}

void WidgetHost::start() {
    mainQueueOnly_.check();
    reloads_ = environment_.hearReloads([this] { reload(); });
    auto kept = placementFile_.read();
    if (kept.problem) log_.error(fmt::format("placements not read: {}", *kept.problem));
    for (const auto& placement : kept.placements) {
        auto widget = std::make_unique<Widget>(Widget{placement, nullptr, std::nullopt, nullptr});
        // The map sorts by id, so `order_` alone keeps the order of placing. Both must change
        // together, or placements() throws from at().
        order_.push_back(placement.id);
        auto& shown = *widgets_.emplace(placement.id, std::move(widget)).first->second;
        show(shown);
    }
}

std::optional<Uuid> WidgetHost::place(WidgetFamily family) {
    mainQueueOnly_.check();
    if (widgets_.size() >= maxPlacements) return std::nullopt;
    const auto id = Uuid::random();
    order_.push_back(id);
    auto& widget = *widgets_.emplace(id, std::make_unique<Widget>(Widget{{id, family, {}, {}}, nullptr, {}, nullptr}))
                        .first->second;
    // Saved without a position, which keepPositions() fills in later. A failed write is logged and
    // the widget is still shown.
    save();
    show(widget);
    return id;
}

void WidgetHost::remove(Uuid id) {
    mainQueueOnly_.check();
    auto found = widgets_.find(id);
    if (found == widgets_.end()) return;
    // Taken out of the map before the page and window go, so a close reported back for this id
    // finds nothing to remove. The local keeps the placement alive for both calls.
    auto widget = std::move(found->second);
    widgets_.erase(found);
    std::erase(order_, id);
    widget->timeline.reset();
    if (environment_.stopPage) environment_.stopPage(widget->placement);
    if (environment_.closeWindow) environment_.closeWindow(widget->placement);
    save();
}

void WidgetHost::reload() {
    mainQueueOnly_.check();
    for (auto& [id, widget] : widgets_) follow(*widget);
}

void WidgetHost::keepPositions() {
    mainQueueOnly_.check();
    if (!environment_.windowPosition) return;
    for (auto& [id, widget] : widgets_) {
        // A window whose position is not known keeps the one last noted.
        if (const auto position = environment_.windowPosition(widget->placement)) {
            widget->placement.x = position->first;
            widget->placement.y = position->second;
        }
    }
    save();
}

std::vector<Placement> WidgetHost::placements() const {
    mainQueueOnly_.check();
    std::vector<Placement> list;
    for (const auto& id : order_) list.push_back(widgets_.at(id)->placement);
    return list;
}

// The widget owns the scene, so the pointer holds only until that widget is removed.
ui::ViewHost* WidgetHost::scene(Uuid id) const {
    mainQueueOnly_.check();
    const auto* widget = find(id);
    return widget ? widget->scene.get() : nullptr;
}

std::optional<StartWidgetFace> WidgetHost::face(Uuid id) const {
    mainQueueOnly_.check();
    const auto* widget = find(id);
    return widget ? widget->face : std::nullopt;
}

// The closures copy what they need instead of capturing the host, so a client can be used across a
// suspended intent.
WidgetPressClient WidgetHost::pressClient() const {
    mainQueueOnly_.check();
    const auto container = environment_.container;
    WidgetPressClient client{
        .store = [container]() -> std::optional<WidgetStore> {
            if (!container) return std::nullopt;
            return WidgetStore{*container};
        },
        .start = {},
        .open =
            [openURL = environment_.openURL] {
                if (const auto now = WidgetLink::now().url()) openURL(*now);
            },
        .reload = [places = environment_.places] { (void)places.doorbells().post(reloadDoorbell); },
        .now = environment_.now,
        .newID = [] { return Uuid::random(); },
        .randomBytes = environment_.randomBytes,
        .log = platform::Logger(environment_.logSink, LogSubsystem::widget(), "press"),
    };
    // In the widget host a confirmed press always travels as a wake record and the start link.
    client.start = [client](Uuid armID) -> boost::asio::awaitable<std::optional<std::string>> {
        // This `client` was copied while its `start` was still empty, so the closure does not
        // contain itself. The captures live in the closure, which must outlast the awaitable it
        // returns.
        co_return wake(client, armID);
    };
    return client;
}

ui::EnvironmentValues WidgetHost::environmentOf(const Placement& placement) const {
    ui::EnvironmentValues values;
    values.set(widgetFamily, placement.family);
    values.set(widgetRenderingMode, environment_.renderingMode);
    values.colorScheme = inkScheme(environment_.renderingMode, environment_.colorScheme);
    values.locale = environment_.locale;
    return values;
}

void WidgetHost::desktopScheme(ui::ColorScheme scheme) {
    mainQueueOnly_.check();
    if (environment_.colorScheme == scheme) return;
    environment_.colorScheme = scheme;
    for (auto& [id, widget] : widgets_) {
        // A widget not yet through show() has no scene, and will get the new scheme there.
        if (widget->scene) widget->scene->setEnvironment(environmentOf(widget->placement));
    }
}

void WidgetHost::show(Widget& widget) {
    const auto values = environmentOf(widget.placement);
    auto clock = environment_.viewClock;
    // The countdown and progress are drawn once a second, and only while a running face shows them.
    clock.frameInterval = std::chrono::seconds(1);
    // Must exist before follow(), whose task sets the scene's root; until then the view is empty.
    widget.scene = std::make_unique<ui::ViewHost>(
        environment_.main, environment_.tasks, std::move(clock),
        platform::Logger(environment_.logSink, std::string(WidgetIdentity::bundleID), "view"), values, ui::empty());
    widget.scene->start();
    follow(widget);
    // Without a page server the scene and timeline still run, only with no window.
    if (!environment_.servePage) return;
    const auto url = environment_.servePage(widget.placement, *widget.scene);
    if (!url || !environment_.showWindow) return;
    environment_.showWindow(widget.placement, *url, [host = std::weak_ptr(self_), id = widget.placement.id] {
        if (const auto alive = host.lock()) (*alive)->windowClosed(id);
    });
}

void WidgetHost::windowClosed(Uuid id) {
    // Closing twice posts two removals, and the second finds no widget.
    closings_.push_back(environment_.main.postAfter(kCloseGrace, [this, id] { remove(id); }));
}

void WidgetHost::follow(Widget& widget) {
    // Destroys the group before it, so following() must not call this on its own widget.
    widget.timeline = std::make_unique<platform::TaskGroup>(environment_.tasks, log_);
    widget.timeline->spawn("timeline", following(widget.placement.id));
}

// Suspends only in waitUntil(), so it relies on the provider giving an entry later than now.
boost::asio::awaitable<void> WidgetHost::following(Uuid id) {
    for (;;) {
        auto* widget = find(id);
        if (!widget) co_return;
        // Opened anew for each timeline, so records written since the last one count.
        std::optional<WidgetStore> store;
        if (environment_.container) store = WidgetStore{*environment_.container};
        const auto timeline =
            StartWidgetProvider::timeline(store, environment_.now(), environment_.calendar(), environment_.locale);
        for (const auto& entry : timeline.entries) {
            // Entries already due are shown without waiting. With entries at 10:00, 10:05 and
            // 10:10 and the time 10:06, the first two are set in turn, leaving the 10:05 face, and
            // the wait is for 10:10.
            if (environment_.now() < entry.date) {
                // For a 10:05 entry, a clock set forward to 10:07 still shows it, while one set
                // back to 9:00 leaves the loop for a new timeline.
                const auto wake = co_await environment_.alarms->waitUntil(wallTime(entry.date));
                ++wakeUps_;
                // The clock was set before the entry came: the timeline no longer holds.
                if (wake == platform::AlarmWake::clockChanged && environment_.now() < entry.date) break;
            }
            // The widget may have been removed during the wait, so the earlier pointer cannot be
            // used.
            widget = find(id);
            if (!widget) co_return;
            setFace(*widget, entry.face);
        }
        // Past the last entry's date, or the clock was set: a new timeline.
    }
}

void WidgetHost::setFace(Widget& widget, StartWidgetFace face) {
    // An unchanged face keeps the root it has, so a rebuilt timeline does not replace the view for
    // nothing.
    if (widget.face == face) return;
    widget.face = face;
    const auto id = widget.placement.id;
    widget.scene->setRoot(
        startWidget(std::move(face), [this, id](const WidgetPressAction& action, const WidgetChip& chip) {
            // `action` is copied because the button outlives this call.
            return ui::button(ui::view(chip), [this, id, action] { press(id, action); })
                .buttonStyle(ui::ButtonStyle::plain)
                .accessibilityLabel(chip.title);
        }));
}

void WidgetHost::press(Uuid id, const WidgetPressAction& action) {
    if (std::holds_alternative<WidgetPressAction::Arm>(action.action)) {
        WidgetArmIntent{}.perform(pressClient());
        if (auto* widget = find(id)) follow(*widget);
    } else if (const auto* start = std::get_if<WidgetPressAction::Start>(&action.action)) {
        // Runs in `presses_`, not the widget's timeline group, so restarting the timeline does not
        // cancel the start in progress.
        presses_.spawn("start", starting(id, start->armID));
    } else {
        WidgetOpenIntent{}.perform(pressClient());
    }
}

boost::asio::awaitable<void> WidgetHost::starting(Uuid id, Uuid armID) {
    const auto intent = WidgetStartIntent::forArm(armID);
    const auto url = co_await intent.perform(pressClient());
    if (url) environment_.openURL(*url);
    // Restarted even when there was no link to open, provided the widget is still placed.
    if (auto* widget = find(id)) follow(*widget);
}

// Writes the whole list each time, so a later save also carries changes that an earlier failed one
// did not keep.
void WidgetHost::save() {
    if (auto written = placementFile_.write(placements()); !written) {
        log_.error(fmt::format("placements not kept: {}", written.error().describe()));
    }
}

WidgetHost::Widget* WidgetHost::find(Uuid id) const {
    const auto found = widgets_.find(id);
    return found == widgets_.end() ? nullptr : found->second.get();
}

} // namespace mirelund::widget
