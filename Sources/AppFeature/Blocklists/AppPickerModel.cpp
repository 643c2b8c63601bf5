/*
 * Works out what the picker shows and applies its additions as read, edit, hand back: the current
 * list is copied out through `list_`, changed locally and passed whole to `change_`. `load` has to
 * finish before there is anything to show or add, since `viewState` and `add` both work on the
 * apps it stored. `add` leaves a site offer behind, which `viewState` words as a question and
 * `addSite` uses up.
 */
#include "AppFeature/Blocklists/AppPickerModel.h"

#include "AppFeature/Blocklists/AppChoice.h"
#include "AppFeature/Blocklists/AppSites.h"

#include <algorithm>

namespace mirelund::app {

AppPickerModel::AppPickerModel(Uuid listID, ListRead list, ListChange change, const platform::DependencyValues& values)
    : listID_(listID), identity_(values[appIdentity]), list_(std::move(list)), change_(std::move(change)) {}

boost::asio::awaitable<void> AppPickerModel::load() {
    mainQueueOnly_.check();
    // The coroutine goes on using this object after the scan, so the model must stay alive until
    // it ends.
    auto apps = co_await identity_.installedApps();
    // The apps go in before the flag changes, so the end of loading is never announced over a
    // still empty list.
    installed_.set(std::move(apps));
    isLoading_.set(false);
}

AppPickerSheet::ViewState AppPickerModel::viewState() const {
    mainQueueOnly_.check();
    const auto list = list_();
    // Compares the bundle identifier alone, so a rule with another team hides the app too. Once
    // the list is gone nothing counts as taken.
    const auto isTaken = [&](const std::string& signingID) {
        return list && std::ranges::any_of(list->apps, [&](const AppRule& rule) { return rule.bundleID == signingID; });
    };
    AppPickerSheet::ViewState state;
    const auto& query = search_.get();
    const NameSearch search(query);
    for (const auto& app : installed_.get()) {
        if (isTaken(app.signingID) || !search.foundIn(app.name)) continue;
        const auto choice = appChoice(app);
        std::optional<std::string> refusal;
        if (const auto* refused = std::get_if<AppChoices::Refused>(&choice)) refusal = refused->reason;
        state.rows.push_back({app.signingID, app.name, identity_.icon(app.signingID), std::move(refusal)});
    }
    state.title = "Add an app to " + (list ? list->name : std::string("this list"));
    state.search = query;
    state.isLoading = isLoading_.get();
    if (const auto& site = suggestedSite_.get())
        state.suggestion = AppPickerSheet::Suggestion{"Also block " + *site + "?", *site};
    if (list && list->apps.size() >= maxApps) state.limitNote = "A list can hold " + std::to_string(maxApps) + " apps.";
    return state;
}

void AppPickerModel::add(const std::string& signingID) {
    mainQueueOnly_.check();
    if (auto full = list_(); full && full->apps.size() > maxApps - 1) return;
    auto list = list_();
    if (!list) return;
    const auto& apps = installed_.get();
    const auto app = std::ranges::find(apps, signingID, &InstalledApp::signingID);
    if (app == apps.end()) return;
    const auto choice = appChoice(*app);
    const auto* addable = std::get_if<AppChoices::Addable>(&choice);
    if (!addable) return;
    list->apps.push_back(addable->rule);
    const auto site = AppSites::site(addable->rule);
    // Has to be worked out before the list is moved into `change_`.
    const bool held = site && std::ranges::find(list->domains, *site) != list->domains.end();
    change_(std::move(*list));
    // Also clears an earlier offer: adding `slack` offers slack.com, and adding an app without a
    // known site next withdraws it.
    suggestedSite_.set(held ? std::nullopt : site);
}

void AppPickerModel::addSite() {
    mainQueueOnly_.check();
    const auto site = suggestedSite_.get();
    if (!site) return;
    auto list = list_();
    if (!list) return;
    list->domains.push_back(*site);
    change_(std::move(*list));
    suggestedSite_.set(std::nullopt);
}

} // namespace mirelund::app
