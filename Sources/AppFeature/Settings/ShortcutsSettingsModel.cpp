/*
 * Supplies the shortcuts section with its content and carries out its single action. make binds
 * the registry's values and the desktop's settings program into Dependencies; viewState and
 * perform then work from those alone.
 */
#include "AppFeature/Settings/ShortcutsSettingsModel.h"

#include "AppFeature/Blocklists/BlocklistStoreKey.h"
#include "AppFeature/Intents/SiriPhrases.h"
#include "DaemonClient/ScheduleCalendar.h"
#include "Platform/AppHost/DesktopSettings.h"

namespace mirelund::app {

std::shared_ptr<ShortcutsSettingsModel> ShortcutsSettingsModel::make(const platform::DependencyValues& values) {
    // Looked up once, then used both for the action and for opensShortcuts, so the button and what
    // it does agree. A settings program installed later goes unnoticed until make runs again.
    const auto settings = platform::DesktopSettings::installed({"/usr/bin"});
    return std::make_shared<ShortcutsSettingsModel>(Dependencies{
        .lists = values[blocklists],
        .siriIsOffered = values[siriIsOffered],
        .openShortcuts =
            [settings] {
                if (settings) settings->open(platform::SettingsPanel::keyboardShortcuts);
            },
        .opensShortcuts = settings.has_value(),
    });
}

ShortcutsSettingsSection::ViewState ShortcutsSettingsModel::viewState() const {
    mainQueueOnly_.check();
    if (!dependencies_.siriIsOffered) {
        return {std::string(shortcutsHeader),
                shortcutActionRows(),
                {},
                std::string(shortcutsFooter),
                dependencies_.opensShortcuts};
    }
    return {std::string(siriHeader), shortcutActionRows(), SiriPhrases::settings(dependencies_.lists->lists()),
            std::string(siriFooter), dependencies_.opensShortcuts};
}

// The action is unnamed because ViewAction has one case; a second case needs a branch here. The
// body, queue check included, runs when the result is awaited, not at the call.
boost::asio::awaitable<void> ShortcutsSettingsModel::perform(ShortcutsSettingsSection::ViewAction) {
    mainQueueOnly_.check();
    dependencies_.openShortcuts();
    co_return;
}

} // namespace mirelund::app
