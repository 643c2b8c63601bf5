/*
 * Exports a tray item on the session bus, registers it with the tray's watcher, and passes clicks
 * and changes of host to the main queue. StatusItem is only a handle: it posts work to the bus
 * queue, where State owns the connection and the content shown. Starting up runs through a chain
 * of replies, from the bus name to the registration to `setHost`. A change of content is stored
 * first and then announced by signals, after which the host reads the properties back. Reports
 * hold the callbacks weakly, so they stop once the handle is gone.
 */
#include "Platform/Tray/StatusItem.h"

#include "MirelundCore/Text/Unicode.h"
#include "Platform/Tray/QueuedBus.h"
#include "Platform/Tray/ThemePixmaps.h"

#include <systemd/sd-bus.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string_view>

namespace mirelund::platform {
namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
// Only the bus itself sends this, so no peer can fake a watcher's arrival or departure.
constexpr const char* kWatcherOwnerRule =
    "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";

// Expects an error reply; the name alone is returned when the error carries no message.
std::string describeReply(sd_bus_message* reply) {
    const sd_bus_error* error = sd_bus_message_get_error(reply);
    if (error == nullptr || error->name == nullptr) return "an error without a name";
    return std::string(error->name) + (error->message ? std::string(": ") + error->message : "");
}

// Coordinates come from another process, so they are bounded on both sides before use. `activate`
// still reports a click that fails this, only without a point.
bool plausible(std::int32_t coordinate) {
    return coordinate >= -StatusItem::maxCoordinate && coordinate <= StatusItem::maxCoordinate;
}

std::string describeCode(int code) { return std::strerror(code < 0 ? -code : code); }

// Appends one array of width, height and bytes per pixmap; an empty list still gives a valid empty
// array. The first failure skips the remaining steps and is returned, so the property getters can
// hand it on to sd-bus.
int appendPixmaps(sd_bus_message* reply, const std::vector<IconPixmap>& pixmaps) {
    int result = sd_bus_message_open_container(reply, 'a', "(iiay)");
    for (const auto& pixmap : pixmaps) {
        if (result >= 0) result = sd_bus_message_open_container(reply, 'r', "iiay");
        if (result >= 0) result = sd_bus_message_append(reply, "ii", pixmap.width, pixmap.height);
        if (result >= 0) result = sd_bus_message_append_array(reply, 'y', pixmap.argb.data(), pixmap.argb.size());
        if (result >= 0) result = sd_bus_message_close_container(reply);
    }
    return result < 0 ? result : sd_bus_message_close_container(reply);
}

} // namespace

// StatusItem holds the one lasting strong reference; State and the tasks it posts hold weak ones
// and lock them just for a call.
struct StatusItem::Callbacks {
    std::function<void(std::optional<ScreenPoint>)> activated;
    std::function<void(TrayHost)> hostChanged;
};

// Lives on the bus queue; sd-bus calls into it only while it serves the connection there.
struct StatusItem::State {
    // A slot sd-bus handed out, released on every path; releasing a pending call's slot drops its reply.
    struct Slot {
        sd_bus_slot* slot = nullptr;
        Slot() = default;
        Slot(const Slot&) = delete;
        Slot& operator=(const Slot&) = delete;
        ~Slot() { reset(); }
        // sd_bus_slot_unref accepts null and returns null, so resetting twice does no harm.
        void reset() { slot = sd_bus_slot_unref(slot); }
        // Lets go of the old slot before sd-bus fills in a new one. A repeated call through the
        // same slot therefore cancels the reply still awaited for the earlier one.
        sd_bus_slot** out() {
            reset();
            return &slot;
        }
    };

    SerialQueue& bus;
    SerialQueue& main;
    std::string address;
    std::string id;
    // Must stay declared before `iconThemePath`, whose initialiser reads it.
    std::filesystem::path iconTheme;
    // The bus carries only UTF-8: a folder named otherwise is not offered, though its pixmaps still are.
    std::string iconThemePath = decodeUtf8Lossy(iconTheme.string()) == iconTheme.string() ? iconTheme.string() : "";
    // Pixmaps already looked up, by icon name. An empty result is kept too, so a name the theme
    // lacks is not searched for again; files changed later are not noticed.
    std::map<std::string, std::vector<IconPixmap>> themePixmapsByName;
    StatusItemContent content;
    Logger logger;
    std::weak_ptr<Callbacks> callbacks;
    // True from the moment a click is posted until the main queue takes it up. It is shared
    // because that task may run after State is gone.
    std::shared_ptr<std::atomic<bool>> activationWaiting = std::make_shared<std::atomic<bool>>(false);
    std::string wellKnownName = "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
    // The name the watcher is given: ours once the bus answered our request for it.
    std::string service;
    // Empty until the first outcome is known, so the first report goes through whichever value it
    // has.
    std::optional<TrayHost> host;
    // Declared before the slots, so that they are released before the connection closes.
    std::unique_ptr<QueuedBus> connection;
    Slot object;
    Slot ownerMatch;
    Slot nameRequest;
    Slot registration;

    // Takes what it needs out of `settings` by moving, so the caller must not rely on those fields
    // afterwards.
    State(Settings& settings, std::weak_ptr<Callbacks> reportTo)
        : bus(settings.bus), main(settings.main), address(std::move(settings.address)), id(std::move(settings.id)),
          iconTheme(std::move(settings.iconTheme)), content(boundedContent(std::move(settings.content))),
          logger(std::move(settings.logger)), callbacks(std::move(reportTo)) {}

    // Fills in pixmaps from the theme folder for an icon given by name alone; pixmaps that the
    // caller supplied are left as they are.
    StatusItemContent withThemePixmaps(StatusItemContent shown) {
        if (iconTheme.empty() || shown.icon.name.empty() || !shown.icon.pixmaps.empty()) return shown;
        auto found = themePixmapsByName.find(shown.icon.name);
        if (found == themePixmapsByName.end()) {
            found = themePixmapsByName.emplace(shown.icon.name, themePixmaps(iconTheme, shown.icon.name)).first;
        }
        shown.icon.pixmaps = found->second;
        return shown;
    }

    // Runs once, on the bus queue. Each step that fails reports the host as absent and ends the
    // start.
    void start() {
        content = withThemePixmaps(std::move(content));
        // Dropping the registration call first means that no late reply to it can report the host
        // as registered again.
        auto opened = QueuedBus::open(bus, address, [this](BusError error) {
            registration.reset();
            setHost(TrayHost::absent, "lost the session bus (" + error.describe() + ")");
        });
        // `connection` stays null here, so later calls of `show` only store their content.
        if (!opened) return setHost(TrayHost::absent, opened.error().describe());
        connection = std::move(*opened);
        sd_bus* const b = connection->get();
        int result = sd_bus_add_object_vtable(b, object.out(), kItemPath, kItemInterface, kVtable, this);
        if (result < 0) return setHost(TrayHost::absent, "export the item: " + describeCode(result));
        // Asked before our name, so that a watcher that arrives after the first registration is seen.
        result = sd_bus_add_match_async(b, ownerMatch.out(), kWatcherOwnerRule, ownerChanged, matchInstalled, this);
        if (result >= 0) {
            // Only asks; registration waits for `nameAnswered`, because the watcher must be given
            // a name that the bus has confirmed.
            result = sd_bus_request_name_async(b, nameRequest.out(), wellKnownName.c_str(), 0, nameAnswered, this);
        }
        if (result < 0) return setHost(TrayHost::absent, "ask the bus: " + describeCode(result));
        connection->serve();
    }

    void show(StatusItemContent shown) {
        // The new content is in place before any signal goes out, since a host answers a signal by
        // reading the property. Theme pixmaps are filled in first, so that the comparisons below
        // set like against like: the previous content had its own filled in as well.
        const auto previous = std::exchange(content, withThemePixmaps(std::move(shown)));
        if (!connection) return;
        sd_bus* const b = connection->get();
        if (content.title != previous.title) sd_bus_emit_signal(b, kItemPath, kItemInterface, "NewTitle", nullptr);
        if (content.icon != previous.icon) sd_bus_emit_signal(b, kItemPath, kItemInterface, "NewIcon", nullptr);
        // The tool tip property also carries the title and the icon, so a change to either makes
        // it stale.
        if (content.title != previous.title || content.toolTip != previous.toolTip || content.icon != previous.icon) {
            sd_bus_emit_signal(b, kItemPath, kItemInterface, "NewToolTip", nullptr);
        }
        // Unlike the other signals, this one carries the new value itself.
        if (content.status != previous.status) {
            sd_bus_emit_signal(b, kItemPath, kItemInterface, "NewStatus", "s", statusWord(content.status));
        }
        // These signals were sent from outside a bus handler, so any output the socket did not
        // take needs a write watch.
        connection->serve();
    }

    // Called once our name is settled and again whenever a watcher appears. If a watcher appears
    // before the name is settled, `service` is still empty and nothing is sent; `nameAnswered`
    // registers later.
    void registerWithWatcher() {
        if (service.empty()) return;
        const int result =
            sd_bus_call_method_async(connection->get(), registration.out(), kWatcher, kWatcherPath, kWatcher,
                                     "RegisterStatusNotifierItem", registered, this, "s", service.c_str());
        if (result < 0) setHost(TrayHost::absent, "ask the watcher: " + describeCode(result));
    }

    // Reports only changes. Two failures in a row log and post just the first, so its reason is
    // the one in the log.
    void setHost(TrayHost now, std::string_view reason = {}) {
        if (host == now) return;
        host = now;
        if (now == TrayHost::absent) logger.notice("No tray host on the session bus: " + std::string(reason));
        // The callbacks are locked on the main queue when the task runs, not here, so an item
        // destroyed in between is not called.
        main.post([callbacks = callbacks, now] {
            if (auto live = callbacks.lock(); live && live->hostChanged) live->hostChanged(now);
        });
    }

    static State& self(void* userdata) { return *static_cast<State*>(userdata); }

    // Settles which name the watcher is given, then registers. A refused name does not end the
    // start, as the connection's unique name serves instead.
    static int nameAnswered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto& state = self(userdata);
        // The bus's answers for "yours now" and "yours already".
        constexpr std::uint32_t kPrimaryOwner = 1, kAlreadyOwner = 4;
        std::uint32_t answer = 0;
        if (sd_bus_message_is_method_error(reply, nullptr) || sd_bus_message_read(reply, "u", &answer) < 0 ||
            (answer != kPrimaryOwner && answer != kAlreadyOwner)) {
            // Another program holds the name (our pid, another namespace); the watcher takes our unique name as well.
            const char* unique = nullptr;
            sd_bus_get_unique_name(sd_bus_message_get_bus(reply), &unique);
            state.logger.error("Could not own " + state.wellKnownName + "; registering the tray item as " +
                               (unique ? unique : "?"));
            state.service = unique ? unique : "";
        } else {
            state.service = state.wellKnownName;
        }
        state.registerWithWatcher();
        return 0;
    }

    // A failure here costs only the news of a watcher that comes or goes later, so it is logged
    // and the start goes on.
    static int matchInstalled(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        if (sd_bus_message_is_method_error(reply, nullptr)) {
            self(userdata).logger.error("Cannot follow the tray's watcher, so a restarted tray will miss the item: " +
                                        describeReply(reply));
        }
        return 0;
    }

    // The signal carries the name, its old owner and its new owner; an empty new owner means that
    // the name was given up. A watcher replaced by another thus leads straight to a new
    // registration.
    static int ownerChanged(sd_bus_message* signal, void* userdata, sd_bus_error*) {
        auto& state = self(userdata);
        const char *name = nullptr, *previous = nullptr, *owner = nullptr;
        if (sd_bus_message_read(signal, "sss", &name, &previous, &owner) < 0 || std::strcmp(name, kWatcher) != 0) {
            return 0;
        }
        if (owner[0] != '\0') {
            state.registerWithWatcher();
        } else {
            // A reply still on its way from the watcher that left must not mark the host as
            // registered.
            state.registration.reset();
            state.setHost(TrayHost::absent, "the watcher left");
        }
        return 0;
    }

    // The watcher's answer decides the host state: an error counts as absent, with the error as
    // the reason.
    static int registered(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        auto& state = self(userdata);
        if (sd_bus_message_is_method_error(reply, nullptr)) {
            state.setHost(TrayHost::absent, describeReply(reply));
        } else {
            state.setHost(TrayHost::registered);
        }
        return 0;
    }

    // Passes on one click at a time. If the host sends three while the main queue is busy, the
    // first is posted with its point and the other two are answered but dropped.
    static int activate(sd_bus_message* call, void* userdata, sd_bus_error*) {
        auto& state = self(userdata);
        std::int32_t x = 0, y = 0;
        // A negative result makes sd-bus answer the caller with an error.
        if (const int result = sd_bus_message_read(call, "ii", &x, &y); result < 0) return result;
        if (!state.activationWaiting->exchange(true)) {
            std::optional<ScreenPoint> point;
            if (plausible(x) && plausible(y)) point = ScreenPoint{x, y};
            state.main.post([callbacks = state.callbacks, waiting = state.activationWaiting, point] {
                // Cleared before the callback runs, so a click that arrives during it is posted as
                // a new one.
                waiting->store(false);
                if (auto live = callbacks.lock(); live && live->activated) live->activated(point);
            });
        }
        // The host is answered at once, without waiting for the main queue to handle the click.
        return sd_bus_reply_method_return(call, nullptr);
    }

    // Answers with success and does nothing else, so a host that sends these calls gets no error.
    static int accepted(sd_bus_message* call, void*, sd_bus_error*) {
        return sd_bus_reply_method_return(call, nullptr);
    }

    // One getter for all the string properties, chosen by name. IconName is the fallback, so a new
    // property that uses this getter needs a case of its own or it would return the icon's name.
    static int stringProperty(sd_bus*, const char*, const char*, const char* property, sd_bus_message* reply,
                              void* userdata, sd_bus_error*) {
        const auto& state = self(userdata);
        const std::string_view name = property;
        const char* value = name == "Category"        ? "ApplicationStatus"
                            : name == "Id"            ? state.id.c_str()
                            : name == "Title"         ? state.content.title.c_str()
                            : name == "Status"        ? statusWord(state.content.status)
                            : name == "IconThemePath" ? state.iconThemePath.c_str()
                                                      : state.content.icon.name.c_str();
        return sd_bus_message_append(reply, "s", value);
    }

    static int iconPixmap(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                          sd_bus_error*) {
        return appendPixmaps(reply, self(userdata).content.icon.pixmaps);
    }

    // The fields go in the order of the signature in `kVtable`: icon name, pixmaps, title, text.
    // Both must change together, or sd-bus rejects the reply.
    static int toolTip(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* userdata,
                       sd_bus_error*) {
        const auto& content = self(userdata).content;
        int result = sd_bus_message_open_container(reply, 'r', "sa(iiay)ss");
        if (result >= 0) result = sd_bus_message_append(reply, "s", content.icon.name.c_str());
        if (result >= 0) result = appendPixmaps(reply, content.icon.pixmaps);
        if (result >= 0) result = sd_bus_message_append(reply, "ss", content.title.c_str(), content.toolTip.c_str());
        return result < 0 ? result : sd_bus_message_close_container(reply);
    }

    // False tells the host that the item is not just a menu, so that a plain click is sent as
    // Activate.
    static int itemIsMenu(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void*, sd_bus_error*) {
        return sd_bus_message_append(reply, "b", 0);
    }

    // sd-bus keeps a pointer to this table, so it must outlive the exported object. Properties
    // marked constant may be cached by clients and must not change after export, which holds for
    // the fields behind them here. The others change through `show`, which announces them with the
    // item's own signals. The unprivileged flag opens a method to ordinary callers.
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Category", "s", stringProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Id", "s", stringProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("Title", "s", stringProperty, 0, 0),
        SD_BUS_PROPERTY("Status", "s", stringProperty, 0, 0),
        SD_BUS_PROPERTY("IconThemePath", "s", stringProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_PROPERTY("IconName", "s", stringProperty, 0, 0),
        SD_BUS_PROPERTY("IconPixmap", "a(iiay)", iconPixmap, 0, 0),
        SD_BUS_PROPERTY("ToolTip", "(sa(iiay)ss)", toolTip, 0, 0),
        SD_BUS_PROPERTY("ItemIsMenu", "b", itemIsMenu, 0, SD_BUS_VTABLE_PROPERTY_CONST),
        SD_BUS_METHOD("Activate", "ii", "", activate, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("SecondaryActivate", "ii", "", accepted, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("ContextMenu", "ii", "", accepted, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("Scroll", "is", "", accepted, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_SIGNAL("NewTitle", "", 0),
        SD_BUS_SIGNAL("NewIcon", "", 0),
        SD_BUS_SIGNAL("NewToolTip", "", 0),
        SD_BUS_SIGNAL("NewStatus", "s", 0),
        SD_BUS_VTABLE_END,
    };
};

// `callbacks_` has to be initialised before `state_`, which takes a weak reference to it. The
// constructor does not wait for the bus: the outcome arrives later through `hostChanged`.
StatusItem::StatusItem(Settings settings)
    : callbacks_(std::make_shared<Callbacks>(std::move(settings.activated), std::move(settings.hostChanged))),
      state_(std::make_shared<State>(settings, callbacks_)) {
    state_->bus.post([state = state_] { state->start(); });
}

StatusItem::~StatusItem() {
    // Done first, so that tasks already waiting on the main queue find nothing to call.
    callbacks_.reset();
    // The state is released on its own queue, where no dispatch of its connection can be under way.
    auto& bus = state_->bus;
    // The reference to the queue was taken beforehand because this moves `state_` away. The task
    // resets its copy in its body, so the release happens while it runs on the bus queue.
    bus.post([state = std::move(state_)]() mutable { state.reset(); });
}

// The content is bounded on the caller's side, and the task shares ownership of the state, so it
// stays valid until the task has run.
void StatusItem::show(StatusItemContent content) {
    state_->bus.post(
        [state = state_, content = boundedContent(std::move(content))]() mutable { state->show(std::move(content)); });
}

} // namespace mirelund::platform
