#pragma once

// How the application describes its content filter to the person: one step with a label, a few lines of detail
// and at most one action, worked out from the request in flight, the installed extension and the configuration.
// All pure.

#include "AppFeature/Filter/FilterRequest.h"
#include "DaemonClient/FilterConfiguration.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::app {

// `absent` without a provider configuration, whatever the enabled flag says; else `on` or `off` by it.
[[nodiscard]] FilterConfiguration filterConfiguration(bool hasProviderConfiguration, bool isEnabled);

// One installed copy of the filter extension as the system describes it.
struct FilterExtensionProperties {
    std::string bundleShortVersion;
    std::string bundleVersion;
    bool isEnabled = false;
    bool isAwaitingUserApproval = false;
    bool isUninstalling = false;

    // "1.4/212": the one form in which filter versions are compared, always as exact strings.
    [[nodiscard]] std::string version() const;
    // "1.4/212 enabled=true awaitingApproval=false uninstalling=false", as the installer logs it.
    [[nodiscard]] std::string summary() const;

    bool operator==(const FilterExtensionProperties&) const = default;
};

// The installed extension: `unknown` until read and after a failed read.
enum class FilterExtension { unknown, missing, awaitingApproval, enabled };

// From the whole answer of one properties read: copies being uninstalled do not count; an enabled copy wins over
// one awaiting approval; none left is `missing`.
[[nodiscard]] FilterExtension filterExtension(const std::vector<FilterExtensionProperties>& copies);
// The version of the first copy, in the system's order, that is enabled and not being uninstalled.
[[nodiscard]] std::optional<std::string> enabledVersion(const std::vector<FilterExtensionProperties>& copies);

struct FilterStep {
    enum class Case {
        failed,
        unknown,
        notSetUp,
        working,
        removing,
        allowExtension,
        turnOn,
        restart,
        restartToUpdate,
        on
    };

    // The one forward action a step offers.
    struct Action {
        enum class Case { tryAgain, coverSafari, turnOn };
        Case is = Case::turnOn;
        FilterRequest::Kind kind = FilterRequest::Kind::activate; // of tryAgain

        [[nodiscard]] static Action tryAgain(FilterRequest::Kind kind) { return {Case::tryAgain, kind}; }
        [[nodiscard]] static Action of(Case is) { return {is, FilterRequest::Kind::activate}; }
        // "Try Again", "Cover Safari", "Open System Settings", "Turn It On".
        [[nodiscard]] std::string_view title() const;

        bool operator==(const Action&) const = default;
    };

    Case is = Case::unknown;
    FilterRequest::Kind kind = FilterRequest::Kind::activate; // of failed
    std::string text;                                         // of failed

    [[nodiscard]] static FilterStep of(Case is) { return {is, FilterRequest::Kind::activate, {}}; }
    [[nodiscard]] static FilterStep failed(FilterRequest::Kind kind, std::string text) {
        return {Case::failed, kind, std::move(text)};
    }
    // From the extension and the configuration alone.
    [[nodiscard]] static FilterStep from(FilterExtension extension, FilterConfiguration configuration);
    // The installer's step: a request in flight, awaiting the person or a restart to install, or failed, decides;
    // otherwise (idle, or a deactivation awaiting a restart) the extension and the configuration do.
    [[nodiscard]] static FilterStep from(const FilterRequest& request, FilterExtension extension,
                                         FilterConfiguration configuration);

    [[nodiscard]] std::string label() const;
    [[nodiscard]] std::vector<std::string> detail() const;
    [[nodiscard]] std::optional<Action> action() const;

    // The detail lines of `turnOn`, in this order.
    static constexpr std::string_view allowedInSettings =
        "Allowed in System Settings \u2192 General \u2192 Login Items & Extensions \u2192 Network Extension. That "
        "switch only lets the filter be installed.";
    static constexpr std::string_view filteringHere = "Filtering is turned on and off here, with Turn It On.";
    static constexpr std::string_view escape =
        "If websites ever stop loading, turn it off again in Settings \u2192 Coverage \u2014 that restores your "
        "connection straight away.";

    bool operator==(const FilterStep&) const = default;
};

} // namespace mirelund::app
