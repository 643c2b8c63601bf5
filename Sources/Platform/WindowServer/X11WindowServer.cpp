/*
 * Follows the windows of an X11 desktop over one xcb connection and turns raw events into notices
 * about processes. `connect` checks the display, takes a first snapshot and then starts two
 * threads, one waiting on X events and one on logind. Both report through `mark`, which sets flags
 * in `pending` under the mutex and posts one delayed `refresh` to the main queue. `refresh`
 * rereads what was flagged, rebuilds the apps and tells observers how they differ from the
 * previous snapshot. The snapshot belongs to the main queue, so public methods read it without a
 * lock.
 */
#include "Platform/WindowServer/X11WindowServer.h"

#include "Platform/Power/SuspendGapDetector.h"
#include "Platform/X11/XcbDisplay.h"

#include <fmt/format.h>
#include <systemd/sd-login.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cerrno>
#include <span>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace mirelund::platform {
namespace {

// ICCCM's number for an iconified window: `isHidden` compares it with the first word of WM_STATE,
// and `iconify` sends it as the first word of WM_CHANGE_STATE.
constexpr std::uint32_t kIconicState = 3;
// Counted from the first change of a batch, not the last. Later changes join the batch without
// pushing the refresh back, so a steady stream of events cannot put it off for ever.
constexpr auto kCoalescing = std::chrono::milliseconds(15);
// A pager's request, made on a person's behalf: window managers let it past their focus-stealing rules.
constexpr auto kSourcePager = XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER;
// Motif's window-manager hints, which managers still read: the functions they offer and the decorations.
constexpr std::uint32_t kMotifFunctionsGiven = 1;
constexpr std::uint32_t kMotifDecorationsGiven = 2;
// The function bits used here add up to 2 + 4 + 8 + 16 = 30. Motif's close bit, 32, is not among
// them, and that is what withholds closing in `placeAbove`.
constexpr std::uint32_t kMotifResize = 2;
constexpr std::uint32_t kMotifMove = 4;
constexpr std::uint32_t kMotifMinimize = 8;
constexpr std::uint32_t kMotifMaximize = 16;

// A name as a person reads it: cut to the bound on a character boundary, controls dropped.
[[nodiscard]] std::string boundedName(std::string_view raw) {
    std::string name;
    for (const char character : raw) {
        // The cast matters where char is signed: the UTF-8 byte 0xC3 would compare as -61 and be
        // dropped as a control.
        if (static_cast<unsigned char>(character) < 0x20) continue;
        name += character;
    }
    if (name.size() > kMaxNameBytes) {
        // `name[cut]` is the first byte to go. If it is a UTF-8 continuation byte (10xxxxxx), the
        // cut would split a character, so it moves back to that character's lead byte and the
        // whole character is dropped. For a two-byte character straddling the bound, that is one
        // step back.
        std::size_t cut = kMaxNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name;
}

} // namespace

// Held by the server through a shared pointer. Queued tasks and observation handles keep weak
// pointers to it, so they do nothing once it is gone. The two threads use a raw pointer instead,
// which is why they have to be joined before this is destroyed.
struct X11WindowServer::State : std::enable_shared_from_this<State> {
    // Owner and name are read once, when the window first appears in the list; later refreshes
    // update only `hidden`.
    struct Client {
        std::optional<pid_t> owner;
        std::string name;
        bool hidden = false;
    };
    // What the event thread marks for the next refresh.
    struct Pending {
        bool clients = false;
        bool active = false;
        bool screens = false;
        bool session = false;
        // Windows whose state property changed, so that a refresh asks the server about these and
        // not about every client.
        std::set<WindowNumber> windows;
        // True from the moment a refresh is posted until it takes the batch, so at most one is on
        // its way.
        bool posted = false;
    };

    State(Settings given, std::unique_ptr<XcbDisplay> made)
        : settings(std::move(given)), display(std::move(made)), connection(display->connection()),
          ewmh(display->ewmh()), root(display->root()), screenNumber(display->screenNumber()) {}
    ~State() {
        // The login thread polls this descriptor, so it may be closed only after that thread has
        // been joined.
        if (stopLogin >= 0) ::close(stopLogin);
    }

    Settings settings;
    // Members are initialised in the order they are declared: `connection`, `ewmh`, `root` and
    // `screenNumber` are taken from `display`, so it has to stay above them.
    std::unique_ptr<XcbDisplay> display;
    xcb_connection_t* connection;
    xcb_ewmh_connection_t& ewmh;
    xcb_window_t root;
    int screenNumber;
    // This window, the atoms below and `randrBase` are set in `connect` before the threads start
    // and do not change afterwards, so the event thread reads them without the mutex.
    xcb_window_t helper = XCB_NONE;
    xcb_atom_t wmState = XCB_ATOM_NONE;
    xcb_atom_t wmChangeState = XCB_ATOM_NONE;
    xcb_atom_t motifHints = XCB_ATOM_NONE;
    xcb_atom_t stopAtom = XCB_ATOM_NONE;
    std::uint8_t randrBase = 0;
    pid_t ownPid = ::getpid();

    // Main queue only.
    std::map<WindowNumber, Client> clients;
    std::optional<WindowNumber> active;
    std::map<pid_t, ScreenApp> apps;
    std::optional<pid_t> front;
    std::vector<ScreenFrame> screenFrames;
    // Empty when logind gives no answer, which is kept apart from a plain no.
    std::optional<bool> onConsole;
    int nextObserver = 0;
    std::map<int, std::function<void(const WorkspaceNotice&)>> workspaceObservers;
    std::map<int, std::function<void()>> screenObservers;
    std::map<int, std::function<void()>> keyObservers;
    std::map<int, std::function<void()>> clientListObservers;
    std::unique_ptr<SuspendGapDetector> wakes;
    Cancellable refreshTimer;

    // Guards `pending`, the data that both the threads and the main queue write.
    std::mutex mutex;
    Pending pending;
    std::thread events;
    std::thread logins;
    int stopLogin = -1;

    [[nodiscard]] bool isOurs(pid_t pid) const { return pid == ownPid || settings.isOwnProcess(pid); }

    [[nodiscard]] std::optional<pid_t> ownerOfWindow(xcb_window_t window) const {
        const auto maker = windowMaker(*display, window, [this](pid_t pid) { return isOurs(pid); });
        // Folds the pids of our browsers into `ownPid`, so that later code can recognise our
        // windows with one comparison and `gather` makes a single app of them.
        if (maker && isOurs(*maker)) return ownPid;
        return maker;
    }

    [[nodiscard]] bool isHidden(xcb_window_t window) const {
        // WM_STATE holds two words, the state and an icon window; the first one decides. The EWMH
        // state list is asked only when that word does not already say iconified.
        const auto state = readProperty(connection, window, wmState, 2);
        if (!state.words().empty() && state.words()[0] == kIconicState) return true;
        const auto net = readProperty(connection, window, ewmh._NET_WM_STATE);
        return std::ranges::find(net.words(), ewmh._NET_WM_STATE_HIDDEN) != net.words().end();
    }

    [[nodiscard]] std::string nameOf(xcb_window_t window) const {
        // The window class comes first and the title is only a fallback, used when the class is
        // empty.
        if (const auto name = windowClass(connection, window); !name.empty()) return boundedName(name);
        return boundedName(readProperty(connection, window, ewmh._NET_WM_NAME).bytes());
    }

    [[nodiscard]] std::vector<WindowNumber> listed(xcb_atom_t atom) const {
        const auto property = readProperty(connection, root, atom, static_cast<std::uint32_t>(kMaxClients));
        return {property.words().begin(), property.words().end()};
    }

    void follow(xcb_window_t window) const {
        const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        // Property changes report hiding and unhiding, and structure notices report destruction.
        // The mask replaces whatever this connection had selected on the window before; other
        // programs' selections are separate and stay as they are.
        xcb_change_window_attributes(connection, window, XCB_CW_EVENT_MASK, &mask);
    }

    void readClients() {
        const auto now = listed(ewmh._NET_CLIENT_LIST);
        std::map<WindowNumber, Client> kept;
        for (const auto window : now) {
            // A known window moves over with its cached owner, name and hidden flag, which saves
            // several round trips to the server. Whatever is left in `clients` is no longer listed
            // and is dropped by the assignment at the end.
            if (auto known = clients.find(window); known != clients.end()) {
                kept.insert(clients.extract(known));
                continue;
            }
            // Events are selected before the state is read. The other way round, a change between
            // the two would be neither in the value read nor announced by an event.
            follow(window);
            kept.emplace(window, Client{ownerOfWindow(window), nameOf(window), isHidden(window)});
        }
        clients = std::move(kept);
    }

    [[nodiscard]] std::optional<WindowNumber> readActive() const {
        xcb_window_t window = XCB_NONE;
        // A failed query and a desktop with no active window both come out as empty.
        if (!xcb_ewmh_get_active_window_reply(&ewmh, xcb_ewmh_get_active_window(&ewmh, screenNumber), &window,
                                              nullptr) ||
            window == XCB_NONE)
            return std::nullopt;
        return window;
    }

    [[nodiscard]] std::vector<ScreenFrame> readScreens() const {
        std::vector<ScreenFrame> frames;
        // The last argument, 1, asks for active monitors only.
        auto reply =
            own(xcb_randr_get_monitors_reply(connection, xcb_randr_get_monitors(connection, root, 1), nullptr));
        if (reply) {
            for (auto monitors = xcb_randr_get_monitors_monitors_iterator(reply.get()); monitors.rem;
                 xcb_randr_monitor_info_next(&monitors)) {
                const auto* monitor = monitors.data;
                const ScreenFrame frame{monitor->x, monitor->y, monitor->width, monitor->height};
                // The primary monitor goes to the front whatever its place in the reply: with B
                // primary, A, B, C becomes B, A, C.
                if (monitor->primary) frames.insert(frames.begin(), frame);
                else frames.push_back(frame);
            }
        }
        return frames;
    }

    [[nodiscard]] std::optional<bool> readOnConsole() const {
        char* session = nullptr;
        // Pid 0 stands for the calling process. The session string is allocated by the library and
        // has to be freed here.
        if (sd_pid_get_session(0, &session) < 0 || !session) return std::nullopt;
        const int isActive = sd_session_is_active(session);
        std::free(session);
        if (isActive < 0) return std::nullopt;
        return isActive > 0;
    }

    // The apps and the front one, from the clients and the active window.
    void gather() {
        std::map<pid_t, ScreenApp> gathered;
        for (const auto& [window, client] : clients) {
            if (!client.owner || gathered.size() >= kMaxClients) continue;
            // An app starts out as hidden and each of its windows is then ANDed in, so one visible
            // window is enough to clear it: true && true && false gives false. The name is that of
            // its first window in window-number order.
            auto [app, added] = gathered.try_emplace(*client.owner, ScreenApp{*client.owner, client.name, true});
            if (*client.owner == ownPid) app->second.name = "Mirelund";
            app->second.isHidden = app->second.isHidden && client.hidden;
        }
        apps = std::move(gathered);
        // The front stays empty when the active window is not in the client list or its owner is
        // unknown.
        front.reset();
        if (active) {
            const auto client = clients.find(*active);
            if (client != clients.end()) front = client->second.owner;
        }
    }

    void tell(const WorkspaceNotice& notice) {
        settings.log.debug(fmt::format("notice {} for {}", static_cast<int>(notice.kind), notice.app.pid));
        // The loop runs over a copy because an observer may add or drop observations while it is
        // called, which would change the map under the iterator. One that is dropped midway is
        // still called for this notice.
        auto observers = workspaceObservers;
        for (const auto& [id, observer] : observers) observer(notice);
    }
    static void call(const std::map<int, std::function<void()>>& observers) {
        auto copy = observers;
        for (const auto& [id, observer] : copy) observer();
    }

    void refresh() {
        Pending taken;
        {
            std::lock_guard lock(mutex);
            // Taking the batch also resets `posted`, so a change arriving from here on posts a
            // refresh of its own instead of being lost. The lock is released before any server
            // query or observer runs.
            taken = std::exchange(pending, {});
        }
        if (wakes) wakes->look();
        // The comparisons below need the old snapshot, so it is copied before anything is reread.
        const auto before = apps;
        const auto frontBefore = front;
        const auto activeBefore = active;
        if (taken.clients) readClients();
        // This follows `readClients`, so windows that have just left the list are skipped.
        for (const auto window : taken.windows) {
            if (auto client = clients.find(window); client != clients.end()) client->second.hidden = isHidden(window);
        }
        // A changed client list also rereads the active window, since the front app is found by
        // looking that window up among the clients.
        if (taken.active || taken.clients) active = readActive();
        gather();
        // The front first: a window manager unhides an app as it activates it, and the app in front is left to
        // the cover rather than hidden again.
        if (front && !apps.contains(*front)) front.reset();
        // A new app that is at once in front is announced here, so that its launch comes before
        // its activation. The loop below leaves it out to avoid a second launch notice.
        if (front && front != frontBefore && !before.contains(*front))
            tell({WorkspaceNotice::Kind::launched, apps.at(*front)});
        if (front && front != frontBefore) tell({WorkspaceNotice::Kind::activated, apps.at(*front)});
        for (const auto& [pid, app] : apps) {
            const auto was = before.find(pid);
            if (was == before.end()) {
                // Skips just the app already announced above: one that is in front and was not in
                // front before.
                if (pid != front || front == frontBefore) tell({WorkspaceNotice::Kind::launched, app});
            } else if (was->second.isHidden != app.isHidden)
                tell({app.isHidden ? WorkspaceNotice::Kind::hidden : WorkspaceNotice::Kind::unhidden,
                      {pid, {}, app.isHidden}});
        }
        for (const auto& [pid, app] : before) {
            if (!apps.contains(pid)) tell({WorkspaceNotice::Kind::terminated, {pid, {}, false}});
        }
        // Compares windows, not apps: moving between two windows of one app calls these observers
        // although no activation is told.
        if (active != activeBefore) call(keyObservers);
        if (taken.clients) call(clientListObservers);
        if (taken.screens) {
            // One change of monitors can bring several RandR events; observers are called only if
            // the resulting frames differ.
            if (auto frames = readScreens(); frames != screenFrames) {
                screenFrames = std::move(frames);
                call(screenObservers);
            }
        }
        if (taken.session) {
            const auto was = onConsole;
            onConsole = readOnConsole();
            // Told on the step to active alone. An earlier no and an earlier lack of an answer
            // both count as not active, and going inactive is not announced.
            if (onConsole == true && was != true) tell({WorkspaceNotice::Kind::sessionActive, {}});
        }
    }

    // Called from both threads. `change` runs with the mutex held, so it should do no more than
    // set flags.
    void mark(const std::function<void(Pending&)>& change) {
        std::lock_guard lock(mutex);
        change(pending);
        if (pending.windows.size() > kMaxClients) {
            pending.windows.clear();
            pending.clients = true;
        }
        if (pending.posted) return;
        pending.posted = true;
        // A moment's wait takes in what comes with the first change: a window manager unhides an app and then
        // activates it, and the two are one change to the apps.
        settings.main.post([weak = weak_from_this()] {
            auto state = weak.lock();
            if (!state) return;
            state->refreshTimer = state->settings.main.postAfter(kCoalescing, [weak] {
                if (auto live = weak.lock()) live->refresh();
            });
        });
    }

    void readEvents() {
        while (true) {
            // Blocks until an event comes, and gives null once the connection has failed. Errors
            // of requests whose result nobody checks, such as selecting events on a window that
            // has just gone, arrive here too with type 0 and match no branch.
            auto event = own(xcb_wait_for_event(connection));
            if (!event) {
                settings.log.error("the display's connection is lost: windows are no longer followed");
                return;
            }
            // The top bit marks events that a client sent with SendEvent. The stop message is one
            // of these: it arrives as 33 + 128 = 161, and masking gives back 33,
            // XCB_CLIENT_MESSAGE.
            const auto type = event->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
                if (message->window == helper && message->type == stopAtom) return;
            } else if (type == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event.get());
                if (notify->window == root) {
                    if (notify->atom == ewmh._NET_ACTIVE_WINDOW) mark([](Pending& p) { p.active = true; });
                    else if (notify->atom == ewmh._NET_CLIENT_LIST) mark([](Pending& p) { p.clients = true; });
                } else if (notify->atom == wmState || notify->atom == ewmh._NET_WM_STATE) {
                    mark([window = notify->window](Pending& p) { p.windows.insert(window); });
                }
            } else if (type == XCB_DESTROY_NOTIFY) {
                mark([](Pending& p) { p.clients = true; });
            } else if (type == randrBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrBase + XCB_RANDR_NOTIFY) {
                mark([](Pending& p) { p.screens = true; });
            }
        }
    }

    void watchLogins() {
        sd_login_monitor* monitor = nullptr;
        // Without a monitor the thread simply ends: session changes then bring no notices, while
        // `isOnConsole` still asks logind directly.
        if (sd_login_monitor_new("session", &monitor) < 0) return;
        pollfd waits[2] = {{sd_login_monitor_get_fd(monitor), POLLIN, 0}, {stopLogin, POLLIN, 0}};
        // Waits without a timeout on logind and on the stop descriptor. An interrupting signal is
        // not a failure and the wait is taken up again.
        while (::poll(waits, 2, -1) >= 0 || errno == EINTR) {
            if (waits[1].revents) break;
            if (waits[0].revents) {
                // Resets the monitor's wake-up state; without it the descriptor would stay
                // readable and the loop would spin.
                sd_login_monitor_flush(monitor);
                mark([](Pending& p) { p.session = true; });
            }
        }
        sd_login_monitor_unref(monitor);
    }

    void clientMessage(xcb_window_t window, xcb_atom_t type, std::array<std::uint32_t, 5> data) const {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = type;
        std::copy(data.begin(), data.end(), message.data.data32);
        // Sent to the root with the substructure masks, which is how a request reaches the window
        // manager. It is only queued here, so the caller has to flush.
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
    }

    // Moves and sizes the window to `frame` and asks for it to be kept above others, out of taskbars and
    // pagers, and in the state `extra` too when one is given.
    void keepAbove(xcb_window_t window, const ScreenFrame& frame, xcb_atom_t extra) {
        // Static gravity makes the position that of the window's inside and not of the manager's
        // frame. Negative coordinates survive the cast as the same 32 bits: -1920 travels as
        // 4294965376 and reads as -1920 again when taken as signed.
        xcb_ewmh_request_moveresize_window(&ewmh, screenNumber, window, XCB_GRAVITY_STATIC, kSourcePager,
                                           static_cast<xcb_ewmh_moveresize_window_opt_flags_t>(
                                               XCB_EWMH_MOVERESIZE_WINDOW_X | XCB_EWMH_MOVERESIZE_WINDOW_Y |
                                               XCB_EWMH_MOVERESIZE_WINDOW_WIDTH | XCB_EWMH_MOVERESIZE_WINDOW_HEIGHT),
                                           static_cast<std::uint32_t>(frame.x), static_cast<std::uint32_t>(frame.y),
                                           static_cast<std::uint32_t>(frame.width),
                                           static_cast<std::uint32_t>(frame.height));
        // One state request carries at most two atoms, so three or four states need two requests.
        // XCB_ATOM_NONE as `extra` leaves the second place empty.
        xcb_ewmh_request_change_wm_state(&ewmh, screenNumber, window, XCB_EWMH_WM_STATE_ADD, ewmh._NET_WM_STATE_ABOVE,
                                         extra, kSourcePager);
        xcb_ewmh_request_change_wm_state(&ewmh, screenNumber, window, XCB_EWMH_WM_STATE_ADD,
                                         ewmh._NET_WM_STATE_SKIP_TASKBAR, ewmh._NET_WM_STATE_SKIP_PAGER, kSourcePager);
    }

    void setMotifHints(xcb_window_t window, const std::array<std::uint32_t, 5>& hints) const {
        // The five words are flags, functions, decorations, input mode and status. The flags say
        // which of the others count.
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, motifHints, motifHints, 32, hints.size(),
                            hints.data());
    }

    [[nodiscard]] std::vector<WindowNumber> windowsOf(pid_t pid) const {
        std::vector<WindowNumber> windows;
        for (const auto& [window, client] : clients) {
            if (client.owner == pid) windows.push_back(window);
        }
        return windows;
    }
};

std::expected<std::shared_ptr<X11WindowServer>, std::string> X11WindowServer::connect(Settings settings) {
    auto display = XcbDisplay::open();
    if (!display) return std::unexpected(std::move(display.error()));
    auto* connection = (*display)->connection();
    auto state = std::make_shared<State>(std::move(settings), std::move(*display));
    xcb_window_t manager = XCB_NONE;
    // An EWMH manager announces itself through this property on the root. The client list, the
    // active window and the requests made here all depend on such a manager.
    if (!xcb_ewmh_get_supporting_wm_check_reply(
            &state->ewmh, xcb_ewmh_get_supporting_wm_check(&state->ewmh, state->root), &manager, nullptr))
        return std::unexpected("no EWMH window manager runs on the display");
    const auto* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    auto version = own(xcb_randr_query_version_reply(connection, xcb_randr_query_version(connection, 1, 5), nullptr));
    if (!randr || !randr->present || !version || (version->major_version == 1 && version->minor_version < 5))
        return std::unexpected("the display has no RandR 1.5");
    // Has to be known before the event thread starts, since that thread recognises monitor changes
    // by it.
    state->randrBase = randr->first_event;
    if (!state->display->tellsProcesses())
        state->settings.log.notice("the display cannot tell a window's process: windows' own word is taken");
    state->wmState = internAtom(connection, "WM_STATE");
    state->wmChangeState = internAtom(connection, "WM_CHANGE_STATE");
    state->motifHints = internAtom(connection, "_MOTIF_WM_HINTS");
    state->stopAtom = internAtom(connection, "_MIRELUND_STOP_EVENTS");
    state->helper = xcb_generate_id(connection);
    // A 1 by 1 input-only window that is never mapped. It exists so that `stopFollowing` has an
    // address to which it can send the event thread's stop message.
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, state->helper, state->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const std::uint32_t rootMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Root events are selected before the first reads below. Changes made meanwhile wait in xcb's
    // queue until the event thread starts, so none falls between the snapshot and the following.
    xcb_change_window_attributes(connection, state->root, XCB_CW_EVENT_MASK, &rootMask);
    xcb_randr_select_input(connection, state->root,
                           XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE |
                               XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
    state->readClients();
    state->active = state->readActive();
    // The first snapshot is filled in directly and not through `refresh`, so windows that are
    // already open cause no launch notices.
    state->gather();
    state->screenFrames = state->readScreens();
    state->onConsole = state->readOnConsole();
    xcb_flush(connection);
    state->wakes = std::make_unique<SuspendGapDetector>(state->settings.main);
    (void)state->wakes->start([weak = std::weak_ptr(state)](WakeNotice) {
        if (auto live = weak.lock()) live->tell({WorkspaceNotice::Kind::woke, {}});
    });
    // If this fails the login thread is not started, as there would be no way to wake it for its
    // end.
    state->stopLogin = ::eventfd(0, EFD_CLOEXEC);
    state->events = std::thread([raw = state.get()] { raw->readEvents(); });
    if (state->stopLogin >= 0) state->logins = std::thread([raw = state.get()] { raw->watchLogins(); });
    // The constructor is private, so `std::make_shared` cannot reach it.
    return std::shared_ptr<X11WindowServer>(new X11WindowServer(std::move(state)));
}

X11WindowServer::X11WindowServer(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Joins the threads while `state_` is still held; they use it through a raw pointer, and
// destroying a joinable thread ends the program.
X11WindowServer::~X11WindowServer() { stopFollowing(); }

void X11WindowServer::stopFollowing() {
    // Joined threads are no longer joinable, so a second call, such as the destructor's after an
    // explicit one, returns here.
    if (!state_->events.joinable() && !state_->logins.joinable()) return;
    // Sent to the helper itself, which the event thread reads as its end.
    xcb_client_message_event_t stop{};
    stop.response_type = XCB_CLIENT_MESSAGE;
    stop.format = 32;
    stop.window = state_->helper;
    stop.type = state_->stopAtom;
    xcb_send_event(state_->connection, 0, state_->helper, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&stop));
    // Without the flush the message could stay in the output buffer and the join below would wait
    // for ever. If the connection is already lost, the event thread has ended by itself.
    xcb_flush(state_->connection);
    if (state_->events.joinable()) state_->events.join();
    if (state_->logins.joinable()) {
        // The counter is not read back, so the descriptor stays readable and the thread sees the
        // stop even if it was not yet polling.
        const std::uint64_t one = 1;
        (void)!::write(state_->stopLogin, &one, sizeof one);
        state_->logins.join();
    }
}

pid_t X11WindowServer::ownPID() const { return state_->ownPid; }

// Answers from the last refresh without asking the server, so it can trail the desktop by the
// coalescing delay.
ScreenApps X11WindowServer::applications() {
    ScreenApps listed{{}, state_->front};
    for (const auto& [pid, app] : state_->apps) listed.apps.push_back(app);
    return listed;
}

std::optional<ScreenApp> X11WindowServer::application(pid_t pid) {
    // Read afresh: a caller waiting for a hide asks again and again.
    const auto windows = state_->windowsOf(pid);
    const auto known = state_->apps.find(pid);
    // The empty case has to leave early: `all_of` over no windows is true and would report a
    // process without windows as hidden.
    if (windows.empty() || known == state_->apps.end()) return std::nullopt;
    ScreenApp app = known->second;
    app.isHidden = std::ranges::all_of(windows, [this](WindowNumber window) { return state_->isHidden(window); });
    return app;
}

void X11WindowServer::hide(pid_t pid) {
    if (pid == state_->ownPid) return;
    // Only sends the requests. The hidden notice follows later, once the manager has changed the
    // windows' state and a refresh has seen it.
    for (const auto window : state_->windowsOf(pid)) iconify(window);
}

void X11WindowServer::activate(pid_t pid) {
    const auto windows = state_->windowsOf(pid);
    if (windows.empty()) return;
    // Its window nearest the top.
    auto stacking = state_->listed(state_->ewmh._NET_CLIENT_LIST_STACKING);
    // Used when none of the app's windows is in the stacking list: the one with the highest
    // number.
    auto top = windows.back();
    // The list runs from bottom to top, so it is searched from its end. With a stacking of 4, 7, 9
    // and an app owning 4 and 7, window 7 is raised.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it) {
        if (std::ranges::find(windows, *it) != windows.end()) {
            top = *it;
            break;
        }
    }
    raise(top);
}

HostObservation X11WindowServer::observeWorkspace(std::function<void(const WorkspaceNotice&)> observer) {
    const int id = state_->nextObserver++;
    state_->workspaceObservers.emplace(id, std::move(observer));
    // The pointer is null on purpose: a shared pointer runs its deleter even then, so letting go
    // of the last copy removes the observer. The weak pointer lets a handle outlive the server.
    return HostObservation(std::shared_ptr<void>(nullptr, [weak = std::weak_ptr(state_), id](void*) {
        if (auto state = weak.lock()) state->workspaceObservers.erase(id);
    }));
}

std::vector<ScreenFrame> X11WindowServer::screens() { return state_->screenFrames; }

namespace {
// Does for the plain observers what `observeWorkspace` does for its own; the member pointer picks
// the map. Ids come from one counter for all maps, so a handle erases just its own entry.
HostObservation keep(const std::shared_ptr<X11WindowServer::State>& state,
                     std::map<int, std::function<void()>> X11WindowServer::State::*observers,
                     std::function<void()> observer) {
    const int id = state->nextObserver++;
    ((*state).*observers).emplace(id, std::move(observer));
    return HostObservation(std::shared_ptr<void>(nullptr, [weak = std::weak_ptr(state), observers, id](void*) {
        if (auto live = weak.lock()) ((*live).*observers).erase(id);
    }));
}
} // namespace

HostObservation X11WindowServer::observeScreens(std::function<void()> observer) {
    return keep(state_, &State::screenObservers, std::move(observer));
}

std::vector<WindowNumber> X11WindowServer::windowsAbove(WindowNumber window) {
    const auto stacking = state_->listed(state_->ewmh._NET_CLIENT_LIST_STACKING);
    // For a stacking of 5, 7, 9, asking about 7 gives 9. The result is empty both for the topmost
    // window and for one that is not listed.
    const auto at = std::ranges::find(stacking, window);
    if (at == stacking.end()) return {};
    return {std::next(at), stacking.end()};
}

// Asks the server now, so the answer can be newer than the `active` that the last refresh
// compared.
std::optional<WindowNumber> X11WindowServer::keyWindow() { return state_->readActive(); }

std::optional<pid_t> X11WindowServer::ownerOf(WindowNumber window) {
    // A listed client gives its cached owner, even if that is empty; other windows cost a query.
    if (const auto client = state_->clients.find(window); client != state_->clients.end()) return client->second.owner;
    return state_->ownerOfWindow(window);
}

HostObservation X11WindowServer::observeKeyWindow(std::function<void()> observer) {
    return keep(state_, &State::keyObservers, std::move(observer));
}

std::optional<bool> X11WindowServer::isOnConsole() { return state_->readOnConsole(); }

std::vector<WindowNumber> X11WindowServer::windowsOfProcess(pid_t pid) {
    std::vector<WindowNumber> windows;
    for (const auto& [window, client] : state_->clients) {
        // Owners of ours are all `own`; the panel asks by its browser's own pid, which only the server tells.
        if (client.owner == state_->ownPid && serverReportedPid(*state_->display, window) == pid)
            windows.push_back(window);
    }
    return windows;
}

void X11WindowServer::placeAbove(WindowNumber window, const ScreenFrame& screen) {
    // The full-screen state goes along with the frame of `screen`, which tells the manager which
    // monitor to fill.
    state_->keepAbove(window, screen, state_->ewmh._NET_WM_STATE_FULLSCREEN);
    // No close among the functions the manager offers, so its close key and menu leave the panel alone.
    state_->setMotifHints(window, {kMotifFunctionsGiven | kMotifDecorationsGiven,
                                   kMotifResize | kMotifMove | kMotifMinimize | kMotifMaximize, 0, 0, 0});
    xcb_flush(state_->connection);
}

void X11WindowServer::placePanel(WindowNumber window, const ScreenFrame& frame, Focus focus) {
    state_->keepAbove(window, frame, XCB_ATOM_NONE);
    // Decorations are flagged as given and are 0, so none are drawn. The functions are not
    // flagged, so that 0 is ignored.
    state_->setMotifHints(window, {kMotifDecorationsGiven, 0, 0, 0, 0});
    if (focus == Focus::take) raise(window);
    xcb_flush(state_->connection);
}

std::optional<WindowPoint> X11WindowServer::pointer() {
    auto* connection = state_->connection;
    auto reply = own(xcb_query_pointer_reply(connection, xcb_query_pointer(connection, state_->root), nullptr));
    // If the pointer is on another X screen, the coordinates relate to that screen's root and
    // would mislead here.
    if (!reply || !reply->same_screen) return std::nullopt;
    return WindowPoint{reply->root_x, reply->root_y};
}

std::optional<ScreenFrame> X11WindowServer::workArea() {
    auto& ewmh = state_->ewmh;
    std::uint32_t desktop = 0;
    if (!xcb_ewmh_get_current_desktop_reply(&ewmh, xcb_ewmh_get_current_desktop(&ewmh, state_->screenNumber), &desktop,
                                            nullptr))
        desktop = 0;
    xcb_ewmh_get_workarea_reply_t areas{};
    if (!xcb_ewmh_get_workarea_reply(&ewmh, xcb_ewmh_get_workarea(&ewmh, state_->screenNumber), &areas, nullptr))
        return std::nullopt;
    std::optional<ScreenFrame> found;
    if (desktop < areas.workarea_len) {
        const auto& area = areas.workarea[desktop];
        // The numbers come from another program as unsigned 32-bit values. Capping them at 65536
        // keeps them within an int: 100000 becomes 65536.
        const auto extent = [](std::uint32_t value) {
            return static_cast<int>(std::min<std::uint32_t>(value, std::uint32_t{1} << 16));
        };
        if (area.width > 0 && area.height > 0)
            found = ScreenFrame{extent(area.x), extent(area.y), extent(area.width), extent(area.height)};
    }
    // The reply owns memory until it is wiped, so `found` is filled with copies first. The early
    // return above has no reply to wipe.
    xcb_ewmh_get_workarea_reply_wipe(&areas);
    return found;
}

void X11WindowServer::iconify(WindowNumber window) {
    state_->clientMessage(window, state_->wmChangeState, {kIconicState, 0, 0, 0, 0});
    xcb_flush(state_->connection);
}

void X11WindowServer::raise(WindowNumber window) {
    // Names no active window of ours as the requester and gives no event time; the pager source is
    // what speaks for the request.
    xcb_ewmh_request_change_active_window(&state_->ewmh, state_->screenNumber, window, kSourcePager, XCB_CURRENT_TIME,
                                          XCB_NONE);
    xcb_flush(state_->connection);
}

HostObservation X11WindowServer::observeClientList(std::function<void()> observer) {
    return keep(state_, &State::clientListObservers, std::move(observer));
}

} // namespace mirelund::platform
