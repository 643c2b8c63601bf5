#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace mirelund {

// The code signature of the process behind a flow, as the filter read it.
struct ResolvedApp {
    std::string signingID;
    std::optional<std::string> teamID;

    bool operator==(const ResolvedApp&) const = default;
};

// What the filter learned of a flow's source: its signature, nothing yet (a later try may succeed), nothing
// ever (the source cannot be named, for example from a malformed token or a process gone before it was read),
// or that the source was read and runs no installed app, which no rule names (a command-line client).
class AppIdentityAnswer {
public:
    enum class Kind { known, notYet, never, noApp };

    [[nodiscard]] static AppIdentityAnswer known(ResolvedApp app) { return {Kind::known, std::move(app)}; }
    [[nodiscard]] static AppIdentityAnswer notYet() { return {Kind::notYet, {}}; }
    [[nodiscard]] static AppIdentityAnswer never() { return {Kind::never, {}}; }
    [[nodiscard]] static AppIdentityAnswer noApp() { return {Kind::noApp, {}}; }

    [[nodiscard]] Kind kind() const { return kind_; }
    // The app when known, else nothing.
    [[nodiscard]] const ResolvedApp* app() const { return kind_ == Kind::known ? &app_ : nullptr; }

    bool operator==(const AppIdentityAnswer&) const = default;

private:
    AppIdentityAnswer(Kind kind, ResolvedApp app) : kind_(kind), app_(std::move(app)) {}

    Kind kind_;
    ResolvedApp app_;
};

} // namespace mirelund

template <>
struct std::hash<mirelund::ResolvedApp> {
    std::size_t operator()(const mirelund::ResolvedApp& app) const noexcept;
};
