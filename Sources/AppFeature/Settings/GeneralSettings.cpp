/*
 * Builds the General pane's page from the four models and wires the controls back to them. State
 * flows from the models into the sections; a tap goes to a model method, called directly where it
 * returns at once or spawned on `tasks` as a coroutine where it may wait. The finished form is
 * wrapped twice, first in the removal dialogs and then in the uninstall sheet, each shown while
 * the General model holds a value for it. The models must be set before drawing, and `tasks`
 * before a tap.
 */
#include "AppFeature/Settings/GeneralSettings.h"

#include "AppFeature/Removal/UninstallSheet.h"
#include "AppFeature/Settings/SettingsForm.h"
#include "AppFeature/Shell/AppPreferences.h"
#include "Platform/Preferences/Shared.h"
#include "Platform/Ui/ViewTask.h"

namespace mirelund::app {

using namespace platform::ui;

namespace {

using GeneralModel = std::shared_ptr<GeneralSettingsModel>;
using Tasks = std::shared_ptr<platform::TaskGroup>;

// This and the wrappers below are free coroutines taking the model by value: the coroutine frame
// then owns a share of it until the work ends, even if the pane and the button's closure are gone.
// A coroutine lambda with captures would not do, as its captures live in the closure and not in
// the frame.
boost::asio::awaitable<void> generalRemovalTapped(GeneralModel model) {
    co_await model->removeBackgroundComponentTapped();
}
boost::asio::awaitable<void> generalConfirmRemoval(GeneralModel model,
                                                   GeneralSettingsModel::RemovalConfirmation confirmation) {
    co_await model->confirmRemoval(std::move(confirmation));
}
boost::asio::awaitable<void> generalRefresh(GeneralModel model) { co_await model->refresh(); }
boost::asio::awaitable<void> notificationAction(std::shared_ptr<NotificationSettingsModel> model,
                                                NotificationSettingsSection::ViewAction action) {
    co_await model->perform(action);
}
boost::asio::awaitable<void> shortcutsAction(std::shared_ptr<ShortcutsSettingsModel> model,
                                             ShortcutsSettingsSection::ViewAction action) {
    co_await model->perform(action);
}
boost::asio::awaitable<void> uninstallAction(std::shared_ptr<UninstallModel> model, UninstallSheet::ViewAction action) {
    co_await model->perform(action);
}

[[nodiscard]] Node limitsSection() {
    return settings::section("Limits",
                             {settings::labelledRow("Shortest session", text(GeneralSettingsModel::shortestSession())),
                              settings::labelledRow("Longest session", text(GeneralSettingsModel::longestSession()))},
                             {settings::footnote(std::string(GeneralSettingsModel::limitsFooter))});
}

// The diagnostics line exists only while the model holds a health answer; without one the row
// explains the silence instead, for example "Not installed" or "Being replaced". The copy button
// is left out, not greyed, where the pasteboard cannot copy.
[[nodiscard]] Node componentStatus(const GeneralModel& model) {
    if (const auto line = model->diagnostics()) {
        std::vector<Node> parts{
            text(*line).font(settings::monospacedNote()).accessibilityIdentifier("component-diagnostics")};
        if (model->canCopyDiagnostics()) {
            parts.push_back(button("Copy", [model] { model->copyDiagnostics(); })
                                .buttonStyle(ButtonStyle::borderless)
                                .accessibilityIdentifier("copy-diagnostics"));
        }
        return hstack(VerticalAlignment::center, 8, std::move(parts));
    }
    return text(model->noReplyLine()).accessibilityIdentifier("component-status");
}

[[nodiscard]] Node componentSection(const GeneralModel& model, const Tasks& tasks) {
    std::vector<Node> rows;
    rows.push_back(settings::labelledRow("Background component", componentStatus(model)));
    if (const auto notice = model->updateNotice()) {
        rows.push_back(settings::note(notice->text, notice->needsAttention ? ShapeStyle(Color::named("orange"))
                                                                           : ShapeStyle(HierarchicalStyle::secondary))
                           .accessibilityIdentifier("component-update-notice"));
    }
    // This tap removes nothing: it spawns the question, whose verdict opens a dialog, and only
    // that dialog's own button starts the removal. It is disabled when nothing is installed as
    // well as during a confirmed removal.
    rows.push_back(button(
                       "Remove Background Component\u2026",
                       [model, tasks] { tasks->spawn("ask to remove the component", generalRemovalTapped(model)); },
                       ButtonRole::destructive)
                       .disabled(!model->canRemoveComponent())
                       .accessibilityIdentifier("remove-component"));
    // Covers only the wait for the removal itself; during the check before it the button above is
    // already disabled but this line is not yet shown.
    if (model->isRemovingComponent()) {
        rows.push_back(settings::footnote(std::string(GeneralSettingsModel::removingComponent))
                           .accessibilityIdentifier("removing-component"));
    }
    if (const auto& error = model->removalError()) {
        rows.push_back(settings::note(*error, Color::named("orange")).accessibilityIdentifier("removal-error"));
    }
    // The footer marks "uid 0" as code; the page has no inline code, so the marks are left out rather than shown.
    std::string footer(GeneralSettings::componentFooter);
    std::erase(footer, '`');
    return settings::section("Background component", std::move(rows), {settings::footnote(std::move(footer))});
}

// Unlike removal, this is not tied to the component being installed, so the app can be uninstalled
// without it. The tap only creates the uninstall model and returns at once, so it needs no task.
[[nodiscard]] Node uninstallSection(const GeneralModel& model) {
    return settings::section(
        "Uninstall",
        {button(
             "Uninstall Mirelund\u2026", [model] { model->uninstallButtonTapped(); }, ButtonRole::destructive)
             .disabled(!model->canUninstall())
             .accessibilityIdentifier("uninstall")},
        {settings::footnote(std::string(GeneralSettings::uninstallFooter))});
}

// The removal's confirmation and notice over `form`, each closed by any means through the model's dialog.
[[nodiscard]] Node removalDialogs(Node form, const GeneralModel& model, const Tasks& tasks) {
    using Dialog = GeneralSettingsModel::RemovalDialog;
    // This copy fixes the words and the confirmation for this drawing, while the two bindings ask
    // the model afresh each time they are read. A dialog has one case at a time, so at most one of
    // the two is shown.
    const auto dialog = model->removalDialog();
    platform::Binding<bool> isConfirming(
        [model] { return model->removalDialog() && model->removalDialog()->is == Dialog::Case::confirming; },
        [model](bool shown) {
            // Only a closing is passed on: a true is ignored, since a dialog opens only by the
            // model setting its value.
            if (!shown) model->setRemovalDialog(std::nullopt);
        });
    platform::Binding<bool> isNotice(
        [model] { return model->removalDialog() && model->removalDialog()->is == Dialog::Case::notice; },
        [model](bool shown) {
            if (!shown) model->setRemovalDialog(std::nullopt);
        });
    const auto confirmation = dialog ? dialog->confirmation() : std::nullopt;
    const auto notice = dialog ? dialog->notice() : std::nullopt;
    return std::move(form)
        .confirmationDialog(
            std::string(GeneralSettingsModel::removalTitle), std::move(isConfirming),
            [model, tasks, confirmation] {
                return platform::ui::group({button(
                                                "Remove",
                                                [model, tasks, confirmation] {
                                                    // The captured copy is used because closing the
                                                    // dialog clears the model's value; read from there,
                                                    // the confirmation could already be gone when this
                                                    // runs.
                                                    if (confirmation)
                                                        tasks->spawn("remove the component",
                                                                     generalConfirmRemoval(model, *confirmation));
                                                },
                                                ButtonRole::destructive),
                                            button(
                                                "Keep it", [] {}, ButtonRole::cancel)});
            },
            confirmation ? confirmation->message : std::string())
        .alert(
            notice ? notice->title : std::string(), std::move(isNotice), [] { return button("OK", [] {}); },
            notice ? notice->message : std::string());
}

} // namespace

Node GeneralSettings::body(ViewContext&) const {
    // The shared pointers are copied to locals so that the closures below hold the models
    // themselves and not this pane value, which may be gone when a tap arrives.
    const auto general = model;
    const auto work = tasks;
    const auto notificationModel = notifications;
    const auto shortcutsModel = shortcuts;
    const auto loginModel = loginItem;

    std::vector<Node> sections;
    sections.push_back(
        view(LoginItemSettingsSection{
                 loginModel->viewState(),
                 [loginModel](LoginItemSettingsSection::ViewAction action) { loginModel->perform(action); }})
            .task(withTask(0, TaskPriority::userInitiated, [loginModel] { return loginModel->observeStatus(); }))
            .id("login-item"));
    // `sharedValues` is dereferenced while drawing, so its null default must have been replaced by
    // then. The switch writes the preference through this binding without passing through a model.
    sections.push_back(
        settings::section("Menu bar",
                          {settings::switchRow("Show time remaining in the menu bar", std::nullopt,
                                               platform::Shared(*sharedValues, showsCountdownInMenuBar).binding())
                               .accessibilityIdentifier("menu-bar-countdown")},
                          {settings::footnote(std::string(menuBarFooter))})
            .id("menu-bar"));
    sections.push_back(view(NotificationSettingsSection{
                                notificationModel->viewState(),
                                [notificationModel, work](NotificationSettingsSection::ViewAction action) {
                                    work->spawn("notification setting", notificationAction(notificationModel, action));
                                }})
                           .task(withTask(0, TaskPriority::userInitiated,
                                          [notificationModel] { return notificationModel->observePermission(); }))
                           .id("notifications"));
    sections.push_back(
        view(ShortcutsSettingsSection{shortcutsModel->viewState(),
                                      [shortcutsModel, work](ShortcutsSettingsSection::ViewAction action) {
                                          work->spawn("open the shortcuts' settings",
                                                      shortcutsAction(shortcutsModel, action));
                                      }})
            .id("shortcuts"));
    sections.push_back(limitsSection().id("limits"));
    sections.push_back(componentSection(general, work).id("component"));
    sections.push_back(uninstallSection(general).id("uninstall"));

    // The key is the constant 0, so a redraw brings no new one: the refresh is tied to the pane
    // being shown, not to changes in it.
    auto form =
        settings::form(std::move(sections), "general-pane").task(withTask(0, TaskPriority::userInitiated, [general] {
            return generalRefresh(general);
        }));
    auto withDialogs = removalDialogs(std::move(form), general, work);
    return presentingUninstallSheet(std::move(withDialogs), [general, work]() -> std::optional<UninstallSheet> {
        // No uninstall model means no sheet. The action closure holds this model itself, so a step
        // already started keeps it alive after the General model has let it go.
        const auto sheetModel = general->uninstall();
        if (!sheetModel) return std::nullopt;
        return UninstallSheet{sheetModel->viewState(), [sheetModel, work](UninstallSheet::ViewAction action) {
                                  work->spawn("uninstall", uninstallAction(sheetModel, action));
                              }};
    });
}

} // namespace mirelund::app
