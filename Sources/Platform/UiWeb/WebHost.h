#pragma once

// Serves scenes as live pages to a browser on this machine. Each scene is a ViewHost; its page is the HTML
// renderer's markup, and a WebSocket beside it takes the page's input (press, text, key, focus, choose, step,
// minutes, drag, size reports) to the host and sends back what a commit changed, which the page applies by
// morphing its DOM: the parts of the components whose markup changed, each carrying its identity
// (`data-node`), or the whole scene when the page connects, when what lies around the components changed (a
// presentation came or went), when the parts would be no smaller, and when the page asks for it because it
// cannot find a part's place. Only the parts the host expanded again are rendered again. A change made
// without input (a model changed, a task ran) reaches the page through the scene's commit notice: nothing is
// polled, so a scene at rest wakes nothing up. A page's first report of its surroundings comes as its socket's
// query (`ws?environment=` and the report as a message would carry it), taken with the connection itself.
//
// Who may talk to it: the server listens on 127.0.0.1 only, on a port the system picks, and every URL starts
// with a secret made afresh at each start (`http://127.0.0.1:<port>/<secret>/<scene>/`). The base URL is
// written to `addressFile` with mode 0600 and removed at stop; it never appears in a log. A request is
// refused unless its Host is the server's own address and its Origin, when it has one, is the server's own
// origin; a WebSocket must carry that Origin. A wrong secret or an unknown path is answered 404 alike. Any
// local user can reach a loopback port, but only the user the host runs as is served: a connection whose
// socket another user made (its owner as the kernel's socket diagnostics report it), or whose owner cannot be
// told, is closed on accept, before a byte of it is read and before it takes a place, so no other user can
// hold the places or keep the host waiting on a slow request.
//
// Bounds, against the host's own user's programs: a connection is taken only once its first bytes have come
// (one that sends none within `requestTimeout` is dropped unseen and holds no place), at most `maxConnections`
// at once (more are closed on accept), a request's head within 8 KiB and read within `requestTimeout`, no
// request bodies, messages within `maxMessageBytes` and `maxMessagesPerSecond` per socket (a socket past either
// is closed), and a slow reader is never sent a backlog: while one message waits for it, the newest whole scene
// stands for all after it. A scene's animation timelines draw frames only while a page is connected to it, so a
// scene no one looks at costs nothing per frame.
//
// Threads: the network runs on a thread of its own; everything that touches a scene runs on the main queue,
// which must outlive the WebHost. Scenes are added before `start`; adding, `start` and `stop` run on the main
// queue. Stopping closes every connection and waits for them to end.

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"
#include "Platform/Ui/Geometry.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace mirelund::platform::ui {
class ViewHost;
}

namespace mirelund::platform::ui::web {

struct WebHostOptions {
    // Holds the page's assets: page.js, canvas.js, morphdom.min.js, icons/ and fonts/.
    std::filesystem::path resources;
    std::filesystem::path addressFile;
    std::size_t maxConnections = 16;
    std::size_t maxMessageBytes = 64 * 1024;
    int maxMessagesPerSecond = 200;
    std::chrono::milliseconds requestTimeout{10'000};
    // Puts the texts a person reads into this system's words, the pages' titles included (HtmlRenderer.h says
    // which texts); absent: texts as the views give them. Called from both threads, so it must be pure.
    std::function<std::string(std::string_view)> wording;
};

// What a page reports of its surroundings.
struct PageEnvironment {
    bool dark = false;
    bool reduceMotion = false;
    bool active = true;
    // The size of the scene's content as the page lays it out, in pixels; nothing until the page has said.
    std::optional<Size> content;
    bool operator==(const PageEnvironment&) const = default;
};

struct WebHostError {
    std::string operation;
    std::string detail;
    [[nodiscard]] std::string describe() const { return operation + ": " + detail; }
};

// The address file's place: "com.example.mirelund.view-host" in $XDG_RUNTIME_DIR, which must be set.
[[nodiscard]] std::expected<std::filesystem::path, WebHostError> defaultAddressFile();

class WebHost {
public:
    WebHost(SerialQueue& mainQueue, Logger logger, WebHostOptions options);
    ~WebHost();
    WebHost(const WebHost&) = delete;
    WebHost& operator=(const WebHost&) = delete;

    // Serves `host` under `name` (letters, digits, '-' and '_'); the host must outlive the WebHost. A scene
    // given `environmentReported` hears, on the main queue, what each of its pages reports of the person's
    // colour scheme and Reduce Motion and of its window's focus, at connection and on every change; the scene's
    // owner decides what to do with it, while its pages already paint in the person's scheme. Without it the
    // reports are dropped and the pages keep the scheme of the scene's environment. A scene that `fitsContent`
    // is laid out at its own natural size rather than its window's, and its pages report that size with the rest.
    enum class Layout { fillsWindow, fitsContent };
    void addScene(std::string name, ViewHost& host, std::string title,
                  std::function<void(const PageEnvironment&)> environmentReported = {},
                  Layout layout = Layout::fillsWindow);
    // Listens and writes the address file; returns the base URL (with its trailing '/').
    [[nodiscard]] std::expected<std::string, WebHostError> start();
    void stop();

    // The port listened on, once started.
    [[nodiscard]] unsigned short port() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace mirelund::platform::ui::web
