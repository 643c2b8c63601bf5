#pragma once

// The running application as its own host sees it: whether it shows in the dock (its activation policy),
// whether it is the active application, its windows, and the application that was in front before it.
// The view layer drives the live host as its windows open, close and take focus; the application's clients
// read it and act on it. Every call is made on the main queue, and observers run there, in the call that
// changed the state.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirelund::platform {

// regular: in the dock with windows; accessory: no dock icon, may still show windows; prohibited: neither,
// as a freshly launched menu-bar application starts.
enum class ActivationPolicy { regular, accessory, prohibited };

// Level 0 is a normal window; panels float above at higher levels.
struct HostWindow {
    std::string identifier;
    bool isVisible = true;
    int level = 0;

    bool operator==(const HostWindow&) const = default;
};

// Another application that had the front, by its process.
struct FrontApplication {
    int processIdentifier = 0;

    bool operator==(const FrontApplication&) const = default;
};

enum class ActivationEvent { becameActive, resignedActive };

// An observer's registration: it stays while this lives.
class HostObservation {
public:
    HostObservation() = default;
    explicit HostObservation(std::shared_ptr<void> registration) : registration_(std::move(registration)) {}

private:
    std::shared_ptr<void> registration_;
};

class AppHost {
public:
    virtual ~AppHost() = default;

    [[nodiscard]] virtual ActivationPolicy activationPolicy() const = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
    // Becomes the active application, ignoring other applications.
    virtual void activate() = 0;
    // In front-to-back order.
    [[nodiscard]] virtual std::vector<HostWindow> windows() const = 0;
    // Makes the window key and orders it to the front; an unknown identifier does nothing.
    virtual void makeKeyAndOrderFront(std::string_view identifier) = 0;
    // Asks the application to quit through its own quit path.
    virtual void terminate() = 0;
    // The application in front of this one, when the desktop tells.
    [[nodiscard]] virtual std::optional<FrontApplication> frontmostApplication() const = 0;
    // Gives the front to another application.
    virtual void activateApplication(FrontApplication application) = 0;
    // Calls `observer` at each `event` until the registration is dropped.
    [[nodiscard]] virtual HostObservation observe(ActivationEvent event, std::function<void()> observer) = 0;
};

} // namespace mirelund::platform
