/*
 * Draws the Coverage pane from two long-lived objects, a filter model and a relay monitor, which
 * are kept in view state so that redraws reuse them. Each draw reads their current values and
 * builds the sections afresh. Button presses go back to the model, either as direct calls or as
 * coroutines spawned on the shared task group. A question pending in the model opens the dialog,
 * and Continue hands that question back to the model's confirm.
 */
#include "AppFeature/Coverage/CoverageSettings.h"

#include "AppFeature/Settings/SettingsForm.h"
#include "AppFeature/Window/ViewModelSlot.h"
#include "DaemonClient/AppEnvironment.h"
#include "DesignSystem/WindowFont.h"
#include "DesignSystem/WindowLayout.h"
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Ui/ViewTask.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

using CoverageModel = std::shared_ptr<CoverageSettingsModel>;
using RelayMonitor = std::shared_ptr<PrivateRelayMonitor>;

constexpr std::string_view kWhatIsCovered =
    "Every browser, every app, and anything else on this Mac that looks a name up the ordinary way. A blocked name "
    "stops resolving system-wide, not just in a browser.";

// These coroutines take their shared pointers by value: the copy lives in the coroutine's frame
// and keeps the model alive until the work ends, even if the pane has gone. A reference could
// dangle after the first suspension.
boost::asio::awaitable<void> coverageRefresh(CoverageModel model) { co_await model->refresh(); }
boost::asio::awaitable<void> coverageTurnOff(CoverageModel model) { co_await model->turnOffTapped(); }
boost::asio::awaitable<void> coverageConfirm(CoverageModel model, FilterControls::Confirmation confirmation) {
    auto answering = model->confirm(std::move(confirmation));
    // An awaitable cannot be copied, so a named one has to be moved into the await.
    co_await std::move(answering);
}
// Starting the monitor is a plain call; the coroutine around it gives the view task something to
// await and finishes without suspending.
boost::asio::awaitable<void> relayStart(RelayMonitor monitor) {
    monitor->start();
    co_return;
}

[[nodiscard]] Node safariSection(const SafariCoverage& coverage) {
    // Any tone other than covered is drawn as a warning: the orange triangle, with the explanation
    // in the primary style so that it stands out.
    const bool covered = coverage.tone == SafariCoverage::Tone::covered;
    std::vector<Node> rows;
    rows.push_back(vstack(HorizontalAlignment::leading, 4,
                          {label(coverage.headline, covered ? "checkmark.circle.fill" : "exclamationmark.triangle.fill")
                               .foregroundStyle(Color::named(covered ? "green" : "orange")),
                           settings::note(coverage.explanation,
                                          covered ? HierarchicalStyle::secondary : HierarchicalStyle::primary)})
                       .accessibilityIdentifier("safari-coverage"));
    if (coverage.remedy) rows.push_back(settings::note(*coverage.remedy, HierarchicalStyle::secondary));
    return settings::section("Safari and iCloud Private Relay", std::move(rows));
}

[[nodiscard]] Node filterSection(const CoverageModel& model, const std::shared_ptr<platform::TaskGroup>& tasks) {
    const auto controls = model->controls();
    std::vector<Node> rows;
    rows.push_back(hstack(VerticalAlignment::firstTextBaseline, 8,
                          {text("Status"), spacer(),
                           // A failure's sentence is long: it wraps beside its label rather than pushing it aside.
                           text(controls.status)
                               .foregroundStyle(HierarchicalStyle::secondary)
                               .multilineTextAlignment(TextAlignment::trailing)
                               .fixedSize(false, true)})
                       .accessibilityElement(AccessibilityChildren::combine)
                       .accessibilityIdentifier("filter-status"));
    for (const auto& line : controls.detail) rows.push_back(settings::note(line, HierarchicalStyle::secondary));
    // Without this test, a state that offers no buttons would still get a row holding nothing but
    // the spacer.
    if (controls.hasButtons()) {
        std::vector<Node> buttons;
        if (controls.action) {
            // The action is copied into the closure because the controls are local to this draw,
            // while the press comes later.
            buttons.push_back(button(std::string(controls.action->title()), [model, action = *controls.action] {
                                  model->perform(action);
                              }).accessibilityIdentifier("filter-action"));
        }
        if (controls.canTurnOff) {
            // Turning off is a coroutine, so it is spawned on the task group, which the closure
            // shares; the step's action and removal are plain calls on the model.
            buttons.push_back(button(std::string(FilterControls::turnOffTitle), [model, tasks] {
                                  tasks->spawn("turn the filter off", coverageTurnOff(model));
                              }).accessibilityIdentifier("filter-turn-off"));
        }
        // The spacer is added whether or not a button stands before it, so the removal button
        // stays at the trailing edge even when it is alone.
        buttons.push_back(spacer());
        if (controls.canRemove) {
            buttons.push_back(button(
                                  std::string(FilterControls::removeTitle), [model] { model->removeTapped(); },
                                  ButtonRole::destructive)
                                  .accessibilityIdentifier("filter-remove"));
        }
        rows.push_back(hstack(VerticalAlignment::center, 8, std::move(buttons)));
    }
    if (const auto& failure = model->failure()) {
        rows.push_back(settings::note(*failure, Color::named("orange")).accessibilityIdentifier("filter-failure"));
    }
    std::vector<Node> footer;
    for (const auto sentence : FilterControls::footer)
        footer.push_back(settings::note(std::string(sentence), HierarchicalStyle::secondary));
    return settings::section("Network filter", std::move(rows), std::move(footer));
}

} // namespace

// Both closures capture the registry values by copy, so they can run after the caller's reference
// is gone. Each call makes a new object; keeping a single one per pane is left to the view state
// in body.
std::shared_ptr<const CoverageSettingsMakers> CoverageSettingsMakers::live(const platform::DependencyValues& values) {
    return std::make_shared<const CoverageSettingsMakers>(CoverageSettingsMakers{
        .model = [values] { return CoverageSettingsModel::make(values); },
        .monitor =
            [values] {
                return std::make_shared<PrivateRelayMonitor>(
                    PrivateRelay::preferencesURL(PrivateRelay::currentHome()),
                    PrivateRelayMonitor::Dependencies{
                        .relay = values[privateRelay],
                        .mainQueue = values.mainQueue(),
                        .makeQueue =
                            [](std::string label) {
                                return std::make_unique<platform::LiveSerialQueue>(std::move(label));
                            },
                        .logSink = values[appEnvironment].logSink,
                    });
            },
    });
}

Node CoverageSettings::body(ViewContext& context) const {
    // The members are copied to locals so that the closures below hold the shared pointers
    // themselves and not this view value, which may not live as long as they do.
    const auto makers = this->makers;
    const auto model =
        context.state("model", ViewModelSlot<CoverageSettingsModel>::make([makers] { return makers->model(); }))
            .get()
            ->model();
    const auto monitor =
        context.state("monitor", ViewModelSlot<PrivateRelayMonitor>::make([makers] { return makers->monitor(); }))
            .get()
            ->model();
    const auto tasks = this->tasks;

    // One copy of the question serves this whole draw, so the message shown and the answer sent
    // belong together. It also keeps Continue working if closing the dialog clears the model's
    // question first.
    const auto pending = model->pendingConfirmation();
    // The getter reads the model afresh, unlike the copy above. Writing false dismisses the
    // question; writing true does nothing, since a question can come only from the model.
    platform::Binding<bool> asking([model] { return model->pendingConfirmation().has_value(); },
                                   [model](bool shown) {
                                       if (!shown) model->dismissConfirmation();
                                   });
    std::vector<Node> sections;
    // The relay's section has something true to say only while a relay carries the browser past a block, which
    // no relay on this system does; otherwise it would name a feature a person here does not have.
    if (const auto relay = monitor->status(); relay.hidesSafariFromBlocking())
        sections.push_back(safariSection(model->safari(relay)).id("safari"));
    // This section has the same id whether or not the Safari section stands above it.
    sections.push_back(filterSection(model, tasks).id("filter"));
    sections.push_back(settings::section("What is covered",
                                         {settings::note(std::string(kWhatIsCovered), HierarchicalStyle::secondary)})
                           .id("covered"));
    // The inner task has the constant key 0, so a redraw gives no cause to start the monitor
    // again. The outer one is keyed on the model's configuration, so a change there runs the
    // refresh again.
    return scrollView(Axis::vertical, true,
                      vstack(HorizontalAlignment::leading, 20, std::move(sections))
                          .padding(20)
                          .frame(Frame{.maxWidth = kInfinity, .alignment = Alignment::topLeading()})
                          .task(withTask(0, TaskPriority::userInitiated, [monitor] { return relayStart(monitor); })))
        .frame(Frame::filling(Alignment::topLeading()))
        .font(design::WindowFont::windowText())
        .controlSize(ControlSize::large)
        .environment(design::usesWindowLayout, true)
        .accessibilityIdentifier("coverage-pane")
        .task(withTask(model->configuration(), TaskPriority::userInitiated, [model] { return coverageRefresh(model); }))
        .confirmationDialog(
            std::string(FilterControls::turnOffTitle), std::move(asking),
            [model, tasks, pending] {
                return group({button(
                                  "Continue",
                                  [model, tasks, pending] {
                                      // The copy is empty when the pane was drawn with no question
                                      // pending, and Continue then does nothing.
                                      if (pending)
                                          tasks->spawn("answer the filter question", coverageConfirm(model, *pending));
                                  },
                                  ButtonRole::destructive),
                              button(
                                  "Cancel", [model] { model->dismissConfirmation(); }, ButtonRole::cancel)});
            },
            pending ? pending->message : std::string());
}

} // namespace mirelund::app
