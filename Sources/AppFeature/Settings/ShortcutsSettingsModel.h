#pragma once

// What the shortcuts section shows, read afresh on every read: the two action rows always; the header, the
// phrases and the footer by whether Siri is offered. The block lists are read, and so observed, only while Siri
// is offered, so the phrase that names a list follows its edits. Keeps no state; main queue only.

#include "AppFeature/Blocklists/BlocklistStore.h"
#include "AppFeature/Settings/ShortcutsSettingsSection.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <memory>
#include <string_view>

namespace mirelund::app {

class ShortcutsSettingsModel {
public:
    struct Dependencies {
        std::shared_ptr<BlocklistStore> lists;
        bool siriIsOffered = false;
        // Opens where shortcuts are made: here the desktop's keyboard-shortcut settings, where a known settings
        // program is installed (`opensShortcuts`). Returns without waiting for it.
        std::function<void()> openShortcuts;
        bool opensShortcuts = false;
    };

    static constexpr std::string_view siriHeader = "Siri & Shortcuts";
    static constexpr std::string_view shortcutsHeader = "Shortcuts & Spotlight";
    static constexpr std::string_view siriFooter =
        "Siri asks before it starts a session from these phrases. Nothing ends a session early, Siri and Shortcuts "
        "included. In the Shortcuts app, Start a Session can also run from a shortcut you build, and without asking "
        "if you turn that off.";
    static constexpr std::string_view shortcutsFooter =
        "Find both in the Shortcuts app, where a shortcut or an automation can run them, or type their names in "
        "Spotlight. Start a Session asks before it starts, unless a shortcut you build turns that off. Nothing ends "
        "a session early, Shortcuts included.";

    explicit ShortcutsSettingsModel(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}
    [[nodiscard]] static std::shared_ptr<ShortcutsSettingsModel> make(const platform::DependencyValues& values);

    [[nodiscard]] ShortcutsSettingsSection::ViewState viewState() const;
    [[nodiscard]] boost::asio::awaitable<void> perform(ShortcutsSettingsSection::ViewAction action);

private:
    Dependencies dependencies_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
