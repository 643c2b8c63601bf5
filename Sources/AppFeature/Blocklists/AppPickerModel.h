#pragma once

// The app picker's state for one presented sheet and the additions it makes to one list. Made each time a
// person asks to add an app; it lists the installed apps (once `load` has read them) that the list does not
// hold, narrowed by the search text as the person reads names (case and accents aside), refuses apps that
// cannot be blocked with their reason, stops at 64 apps per list, and after an addition offers the app's web
// site when the list lacks it.
//
// The list is never kept: `list` reads it afresh for every view state and every addition (nothing once it is
// gone, which makes every addition do nothing), and every addition hands the whole changed list to `change`
// at once, so closing the sheet loses nothing. Nothing here reports an error: a refused app, an identifier no
// installed app has, or a full list changes nothing. Main queue only; `load` waits there for the scan, which
// runs elsewhere.

#include "AppFeature/Blocklists/AppIdentityClient.h"
#include "AppFeature/Blocklists/AppPickerSheet.h"
#include "AppFeature/Blocklists/Blocklist.h"
#include "MirelundCore/Text/Collation.h"
#include "MirelundCore/Uuid.h"
#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Observation/Observed.h"
#include "Platform/Runtime/SequenceChecker.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace mirelund::app {

class AppPickerModel {
public:
    using ListRead = std::function<std::optional<Blocklist>()>;
    using ListChange = std::function<void(Blocklist)>;

    static constexpr std::size_t maxApps = 64;

    // `identity` is read from `values` now, under its registry key.
    AppPickerModel(Uuid listID, ListRead list, ListChange change, const platform::DependencyValues& values);

    [[nodiscard]] const Uuid& id() const { return id_; }
    [[nodiscard]] const Uuid& listID() const { return listID_; }
    [[nodiscard]] const std::vector<InstalledApp>& installed() const { return installed_.get(); }
    [[nodiscard]] const std::string& search() const { return search_.get(); }
    [[nodiscard]] bool isLoading() const { return isLoading_.get(); }
    [[nodiscard]] const std::optional<std::string>& suggestedSite() const { return suggestedSite_.get(); }

    // Reads the installed apps, in the client's order, and ends loading.
    [[nodiscard]] boost::asio::awaitable<void> load();
    // Computed afresh on every call; each row's icon is asked of the identity client each time.
    [[nodiscard]] AppPickerSheet::ViewState viewState() const;

    void setSearch(std::string text) { search_.set(std::move(text)); }
    // Adds the installed app with this signing identifier, then offers its site when the list lacks it.
    void add(const std::string& signingID);
    // Adds the offered site at the end of the list's domains and withdraws the offer.
    void addSite();

private:
    Uuid id_ = Uuid::random();
    Uuid listID_;
    AppIdentityClient identity_;
    platform::Observed<std::vector<InstalledApp>> installed_;
    platform::Observed<std::string> search_;
    platform::Observed<bool> isLoading_{true};
    platform::Observed<std::optional<std::string>> suggestedSite_;
    ListRead list_;
    ListChange change_;
    platform::SequenceChecker mainQueueOnly_;
};

} // namespace mirelund::app
