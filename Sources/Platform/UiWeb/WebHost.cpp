#include "Platform/UiWeb/WebHost.h"

#include "Platform/Ui/ViewHost.h"
#include "Platform/UiHtml/HtmlRenderer.h"
#include "Platform/SocketDiag/InetSocketOwner.h"
#include "Platform/UiHtml/SymbolIcons.h"
#include "Platform/UiWeb/PageInput.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <unordered_map>

namespace mirelund::platform::ui::web {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr std::size_t kHeaderLimit = 8 * 1024;
constexpr std::string_view kSceneRequest = R"({"type":"scene"})";
// The sizes kept per scene come from the page; only this many identities are remembered.
constexpr std::size_t kMaxReportedSizes = 4096;
constexpr std::array<std::string_view, 4> kFonts = {"Inter-Regular.otf", "Inter-Medium.otf", "Inter-SemiBold.otf",
                                                    "Inter-Bold.otf"};
// The application's icon, which each page names as its own so that its window shows it.
constexpr const char* kPageIcon = "app-icon.png";

// Percent-escaped text back to its bytes; nothing for a malformed escape.
std::optional<std::string> percentDecoded(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '%') {
            bytes += text[at];
            continue;
        }
        if (at + 2 >= text.size()) return std::nullopt;
        int value = 0;
        for (const char digit : text.substr(at + 1, 2)) {
            const auto lower = static_cast<char>(digit | 0x20);
            if (digit >= '0' && digit <= '9') value = value * 16 + (digit - '0');
            else if (lower >= 'a' && lower <= 'f') value = value * 16 + (lower - 'a' + 10);
            else return std::nullopt;
        }
        bytes += static_cast<char>(value);
        at += 2;
    }
    return bytes;
}

// The page's first report of its surroundings, carried on its socket's request ("ws?environment=<JSON>") so that
// connecting takes the main queue one turn rather than two. Nothing when the query holds none, or one that would
// be refused as a message; the page's later reports come as messages.
std::optional<PageEvent> handshakeEnvironment(std::string_view query) {
    constexpr std::string_view kKey = "environment=";
    if (!query.starts_with(kKey)) return std::nullopt;
    const auto message = percentDecoded(query.substr(kKey.size()));
    if (!message) return std::nullopt;
    auto event = parsePageEvent(*message);
    if (!event || event->kind != PageEvent::Kind::environment) return std::nullopt;
    return std::move(*event);
}

bool plainName(std::string_view name) {
    return !name.empty() && name.size() <= 64 && std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

std::expected<std::string, WebHostError> makeSecret() {
    std::array<unsigned char, 32> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        return std::unexpected(WebHostError{"RAND_bytes", "no random bytes"});
    }
    std::string hex;
    for (unsigned char b : bytes) hex += fmt::format("{:02x}", b);
    return hex;
}

// Written beside its final place and renamed over it, so a reader never sees half an address, and created 0600
// so no other user ever can read it.
std::expected<void, WebHostError> writePrivateFile(const std::filesystem::path& path, const std::string& text) {
    const auto temporary = path.string() + ".tmp";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(WebHostError{"open " + temporary, std::strerror(errno)});
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    const int failure = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.c_str());
        return std::unexpected(WebHostError{"write " + temporary, std::strerror(failure)});
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int renameFailure = errno;
        ::unlink(temporary.c_str());
        return std::unexpected(WebHostError{"rename " + path.string(), std::strerror(renameFailure)});
    }
    return {};
}

// The user whose socket is at the other end of a loopback connection: the peer's socket is the one whose own
// end is our remote end.
std::expected<uid_t, std::string> peerSocketOwner(const tcp::socket& socket) {
    boost::system::error_code error;
    const auto remote = socket.remote_endpoint(error);
    if (error) return std::unexpected(error.message());
    const auto local = socket.local_endpoint(error);
    if (error) return std::unexpected(error.message());
    if (!remote.address().is_v4() || !local.address().is_v4()) return std::unexpected(std::string("not IPv4"));
    InetSocketEnds ends;
    const auto source = remote.address().to_v4().to_bytes();
    const auto destination = local.address().to_v4().to_bytes();
    std::copy(source.begin(), source.end(), ends.source.begin());
    std::copy(destination.begin(), destination.end(), ends.destination.begin());
    ends.sourcePort = remote.port();
    ends.destinationPort = local.port();
    auto owner = inetSocketOwner(ends);
    if (!owner) return std::unexpected(owner.error());
    return owner->uid;
}

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

} // namespace

std::expected<std::filesystem::path, WebHostError> defaultAddressFile() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return std::unexpected(WebHostError{"XDG_RUNTIME_DIR", "not set"});
    return std::filesystem::path(runtime) / "com.example.mirelund.view-host";
}

struct WebHost::Impl : std::enable_shared_from_this<WebHost::Impl> {
    struct Socket;

    // What the network thread serves of a scene: its markup as last published, numbered.
    struct Snapshot {
        std::shared_ptr<const std::string> markup;
        std::uint64_t sequence = 0;
        ColorScheme scheme = ColorScheme::light;
        std::string language;
    };

    // One publication for the sockets: the parts that changed since the last (absent when the whole scene is
    // sent), and the whole scene, which any socket that cannot take the parts in order gets instead.
    struct Update {
        std::uint64_t sequence = 0;
        std::shared_ptr<const std::string> parts;
        std::shared_ptr<const std::string> whole;
    };

    // A component's part as last published: its markup with holes, and the parts that fill them.
    struct Part {
        std::size_t expanded = 0; // the host's commit that last expanded it
        html::SubtreePlace place;
        std::string markup;
        std::vector<std::pair<std::size_t, std::string>> holes; // where, and whose
    };

    // Lives on the main queue, but for `sockets`, which the network thread alone touches, and `shown`, which
    // the main queue publishes and the network thread reads under `shownMutex`.
    struct Scene {
        std::string name;
        ViewHost* host = nullptr;
        std::string title;
        std::function<void(const PageEnvironment&)> environmentReported;
        Layout layout = Layout::fillsWindow;
        Part shell; // the scene around its outermost components
        std::unordered_map<std::string, Part> parts;
        std::uint64_t sequence = 0;
        std::size_t lastCommit = 0;
        std::map<std::string, Size> sizes;
        std::set<std::shared_ptr<Socket>> sockets;
        // Whether a page holds a socket, as the main queue last heard: publishing for no page wakes no thread.
        bool hasPages = false;
        mutable std::mutex shownMutex;
        std::shared_ptr<const Snapshot> shown;

        [[nodiscard]] std::shared_ptr<const Snapshot> current() const {
            const std::lock_guard lock(shownMutex);
            return shown;
        }
    };

    // One WebSocket, on the network thread.
    struct Socket : std::enable_shared_from_this<Socket> {
        explicit Socket(beast::tcp_stream stream) : ws(std::move(stream)) {}
        // No permessage-deflate is offered, so the stream is built without its compressor: a sixth of this
        // file's compile time.
        websocket::stream<beast::tcp_stream, false> ws;
        std::shared_ptr<const std::string> writing;
        std::shared_ptr<const std::string> pending;
        std::uint64_t sequence = 0; // of the newest publication sent or waiting
        bool busy = false;

        // Parts apply only over the publication before them; one the page already has by a newer whole is
        // dropped, and while a message waits, the newest whole stands for everything after it.
        void send(const Update& update) {
            if (update.sequence <= sequence) return;
            sequence = update.sequence;
            write(pending || !update.parts ? update.whole : update.parts);
        }
        // The whole scene, however much the page was sent before (it asks when it cannot place a part).
        void resend(const Snapshot& snapshot) {
            sequence = std::max(sequence, snapshot.sequence);
            write(snapshot.markup);
        }
        void write(std::shared_ptr<const std::string> message) {
            if (busy) {
                pending = std::move(message);
                return;
            }
            busy = true;
            writing = std::move(message);
            ws.text(true);
            ws.async_write(asio::buffer(*writing), [self = shared_from_this()](beast::error_code error, std::size_t) {
                self->busy = false;
                if (error) return;
                if (auto next = std::move(self->pending)) self->write(std::move(next));
            });
        }
    };

    struct Asset {
        std::string body;
        const char* contentType;
    };

    Impl(SerialQueue& mainQueue, Logger logger, WebHostOptions givenOptions)
        : main(mainQueue), log(std::move(logger)), options(std::move(givenOptions)), acceptor(io) {}

    SerialQueue& main;
    Logger log;
    WebHostOptions options;
    asio::io_context io;
    tcp::acceptor acceptor;
    std::thread thread;
    std::string secret;
    std::string hostHeader; // "127.0.0.1:<port>"
    std::string origin;     // "http://127.0.0.1:<port>"
    std::atomic<unsigned short> boundPort{0};
    std::map<std::string, Scene, std::less<>> scenes;
    std::unordered_map<std::string, Asset> assets;
    std::size_t connections = 0; // network thread
    std::set<std::shared_ptr<beast::tcp_stream>> streams;
    bool started = false;

    // ---- main queue ----

    // Brings the scene's parts up to date with its host, writing again only the components whose part the host
    // expanded again (or that sit elsewhere now); returns the outermost ones whose markup changed.
    struct Changes {
        bool whole = false; // around the components: presentations, or the scene's root
        std::vector<std::string> parts;
    };
    Changes render(Scene& scene) {
        const ViewHost& host = *scene.host;
        html::RenderInputs inputs{&host.tree(), host.presentations(),
                                  [&scene](const std::string& identity) -> std::optional<Size> {
                                      auto found = scene.sizes.find(identity);
                                      if (found == scene.sizes.end()) return std::nullopt;
                                      return found->second;
                                  },
                                  options.wording};
        scene.lastCommit = host.commitCount();
        Changes changes;
        update(scene, inputs, scene.shell, html::renderSceneParts(inputs), false, nullptr, changes);
        return changes;
    }

    // Takes a part as just written; notes it as changed (`identity`, or the whole scene for the shell) unless a
    // part around it changed already, and brings the parts in its holes up to date.
    void update(Scene& scene, const html::RenderInputs& inputs, Part& part, html::PartMarkup written,
                bool aroundChanged, const std::string* identity, Changes& changes) {
        std::vector<std::pair<std::size_t, std::string>> holes;
        holes.reserve(written.holes.size());
        for (const auto& hole : written.holes) holes.emplace_back(hole.at, hole.component->identity);
        const bool changed = written.markup != part.markup || holes != part.holes;
        if (changed) {
            for (const auto& [at, gone] : part.holes)
                if (std::ranges::none_of(holes, [&](const auto& hole) { return hole.second == gone; }))
                    forget(scene, gone);
            part.markup = std::move(written.markup);
            part.holes = std::move(holes);
            if (!aroundChanged) {
                if (identity) changes.parts.push_back(*identity);
                else changes.whole = true;
            }
        }
        for (const auto& hole : written.holes) {
            const std::string& inside = hole.component->identity;
            const std::size_t expanded = scene.host->expandedCommit(inside);
            auto [entry, fresh] = scene.parts.try_emplace(inside);
            Part& kept = entry->second;
            // A part the host did not expand again, in the same place, is the same markup.
            if (!fresh && kept.expanded == expanded && kept.place == hole.place) continue;
            kept.expanded = expanded;
            kept.place = hole.place;
            update(scene, inputs, kept, html::renderPart(inputs, *hole.component, hole.place), aroundChanged || changed,
                   &inside, changes);
        }
    }

    void forget(Scene& scene, const std::string& identity) {
        auto found = scene.parts.find(identity);
        if (found == scene.parts.end()) return;
        for (const auto& [at, inside] : found->second.holes) forget(scene, inside);
        scene.parts.erase(found);
    }

    // A part's markup with its holes filled.
    static void appendFilled(const Scene& scene, const Part& part, std::string& out) {
        std::size_t from = 0;
        for (const auto& [at, inside] : part.holes) {
            out.append(part.markup, from, at - from);
            appendFilled(scene, scene.parts.at(inside), out);
            from = at;
        }
        out.append(part.markup, from);
    }

    // Sends what a commit since the last publication changed to the scene's sockets: the changed components'
    // parts, each applied by its identity, or the whole scene when what is around them changed (a
    // presentation came or went) or when the parts would be no smaller.
    void publish(Scene& scene, bool force = false) {
        if (!force && scene.host->commitCount() == scene.lastCommit) return;
        const Changes changes = render(scene);
        if (!changes.whole && changes.parts.empty()) return;
        auto whole = std::make_shared<std::string>();
        whole->reserve(scene.current() ? scene.current()->markup->size() + 256 : 16 * 1024);
        appendFilled(scene, scene.shell, *whole);
        std::shared_ptr<const std::string> parts;
        if (!changes.whole) {
            auto written = std::make_shared<std::string>();
            for (const auto& identity : changes.parts) appendFilled(scene, scene.parts.at(identity), *written);
            if (written->size() < whole->size()) parts = std::move(written);
        }
        const auto* environment = scene.host->environment(scene.host->tree().identity);
        auto snapshot = std::make_shared<const Snapshot>(
            Snapshot{whole, ++scene.sequence, environment ? environment->colorScheme : ColorScheme::light,
                     environment ? html::languageTag(environment->locale) : std::string()});
        {
            const std::lock_guard lock(scene.shownMutex);
            scene.shown = std::move(snapshot);
        }
        if (!scene.hasPages) return;
        asio::post(io, [weak = weak_from_this(), name = scene.name, update = Update{scene.sequence, parts, whole}] {
            auto self = weak.lock();
            if (!self) return;
            auto found = self->scenes.find(name);
            if (found == self->scenes.end()) return;
            for (const auto& socket : found->second.sockets) socket->send(update);
        });
    }

    void apply(Scene& scene, const PageEvent& event) {
        ViewHost& host = *scene.host;
        std::expected<void, InputError> done;
        switch (event.kind) {
        case PageEvent::Kind::press: done = host.press(event.identity); break;
        case PageEvent::Kind::text: done = host.setText(event.identity, event.text); break;
        case PageEvent::Kind::focus: done = host.focus(event.identity); break;
        case PageEvent::Kind::key: done = host.key(event.key, event.identity); break;
        case PageEvent::Kind::choose: done = host.choose(event.identity, event.text); break;
        case PageEvent::Kind::step: done = host.step(event.identity, event.steps); break;
        case PageEvent::Kind::minutes: done = host.setMinutes(event.identity, event.minutes); break;
        case PageEvent::Kind::dragChanged: done = host.dragChanged(event.identity, event.drag); break;
        case PageEvent::Kind::dragEnded: done = host.dragEnded(event.identity, event.drag); break;
        case PageEvent::Kind::size:
            if (host.find(event.identity) == nullptr) return;
            if (scene.sizes.size() >= kMaxReportedSizes && !scene.sizes.contains(event.identity)) {
                // The parts written with the sizes forgotten are written again.
                scene.sizes.clear();
                scene.parts.clear();
                scene.shell = {};
            }
            scene.sizes[event.identity] = event.size;
            host.reportSize(event.identity, event.size);
            break;
        case PageEvent::Kind::environment:
            if (scene.environmentReported)
                scene.environmentReported({event.dark, event.reduceMotion, event.active, event.content});
            break;
        }
        if (!done) log.debug(fmt::format("page input refused: {}", describe(done.error())));
        // The page that sent the input sees its effect now, not after the queue's next turn.
        host.commitIfNeeded();
        publish(scene);
    }

    // ---- network thread ----

    bool sameSecret(std::string_view given) const {
        return given.size() == secret.size() && CRYPTO_memcmp(given.data(), secret.data(), secret.size()) == 0;
    }

    template <class Body>
    http::response<http::string_body> respond(const http::request<Body>& request, http::status status, std::string body,
                                              const char* contentType) const {
        http::response<http::string_body> response{status, request.version()};
        response.set(http::field::server, "mirelund");
        response.set(http::field::content_type, contentType);
        response.set(http::field::cache_control, "no-store");
        response.set("X-Content-Type-Options", "nosniff");
        response.set("Referrer-Policy", "no-referrer");
        response.set("Content-Security-Policy",
                     fmt::format("default-src 'self'; connect-src ws://{}; style-src 'self' 'unsafe-inline'; "
                                 "img-src 'self' data:; frame-ancestors 'none'",
                                 hostHeader));
        response.keep_alive(false);
        response.body() = std::move(body);
        response.prepare_payload();
        return response;
    }

    asio::awaitable<void> serve(std::shared_ptr<beast::tcp_stream> stream) {
        beast::flat_buffer buffer(kHeaderLimit);
        http::request_parser<http::empty_body> parser;
        parser.header_limit(kHeaderLimit);
        parser.body_limit(0);
        stream->expires_after(options.requestTimeout);
        co_await http::async_read(*stream, buffer, parser, asio::use_awaitable);
        auto request = parser.release();

        auto reply = [&](http::status status, std::string body, const char* type) -> asio::awaitable<void> {
            auto response = respond(request, status, std::move(body), type);
            co_await http::async_write(*stream, response, asio::use_awaitable);
            beast::error_code ignored;
            stream->socket().shutdown(tcp::socket::shutdown_send, ignored);
        };

        // Another Host is a page of another name for this port (DNS rebinding); another Origin is another site.
        const auto host = request[http::field::host];
        const auto requestOrigin = request[http::field::origin];
        const bool isUpgrade = websocket::is_upgrade(request);
        if (host != hostHeader || (!requestOrigin.empty() && requestOrigin != origin) ||
            (isUpgrade && requestOrigin.empty())) {
            co_await reply(http::status::forbidden, "Forbidden\n", "text/plain");
            co_return;
        }
        if (request.method() != http::verb::get) {
            co_await reply(http::status::method_not_allowed, "Method Not Allowed\n", "text/plain");
            co_return;
        }
        // "/<secret>/<scene>/<rest>"
        std::string_view target = request.target();
        std::string_view query;
        if (auto mark = target.find('?'); mark != std::string_view::npos) {
            query = target.substr(mark + 1);
            target = target.substr(0, mark);
        }
        std::string_view givenSecret, sceneName, rest;
        if (target.starts_with('/')) {
            target.remove_prefix(1);
            const auto slash = target.find('/');
            givenSecret = target.substr(0, slash);
            if (slash != std::string_view::npos) {
                target.remove_prefix(slash + 1);
                const auto next = target.find('/');
                if (next != std::string_view::npos) {
                    sceneName = target.substr(0, next);
                    rest = target.substr(next + 1);
                }
            }
        }
        auto scene = scenes.find(sceneName);
        if (!sameSecret(givenSecret) || scene == scenes.end()) {
            co_await reply(http::status::not_found, "Not Found\n", "text/plain");
            co_return;
        }
        if (rest == "ws" && isUpgrade) {
            auto environment = handshakeEnvironment(query);
            co_await talk(stream, std::move(request), scene->second, std::move(environment));
            co_return;
        }
        if (rest.empty()) {
            co_await reply(http::status::ok, page(scene->second), "text/html; charset=utf-8");
            co_return;
        }
        if (auto asset = assets.find(std::string(rest)); asset != assets.end()) {
            co_await reply(http::status::ok, asset->second.body, asset->second.contentType);
            co_return;
        }
        co_await reply(http::status::not_found, "Not Found\n", "text/plain");
    }

    std::string page(const Scene& scene) const {
        auto snapshot = scene.current();
        if (!snapshot) return {};
        return html::renderPage({options.wording ? options.wording(scene.title) : scene.title,
                                 snapshot->scheme,
                                 snapshot->language,
                                 *snapshot->markup,
                                 {"morphdom.min.js", "page.js", "canvas.js"},
                                 static_cast<bool>(scene.environmentReported),
                                 assets.contains(kPageIcon) ? std::string(kPageIcon) : std::string(),
                                 scene.layout == Layout::fitsContent});
    }

    // A scene is on screen while a page holds a socket to it; its animations draw frames only then.
    // A page that came may bring its first report of its surroundings, taken in the same turn.
    void showing(const Scene& scene, std::optional<PageEvent> environment = std::nullopt) {
        // The oldest publication a page of the scene holds: only a newer one need follow a page that came.
        std::uint64_t held = std::numeric_limits<std::uint64_t>::max();
        for (const auto& socket : scene.sockets) held = std::min(held, socket->sequence);
        main.post([weak = weak_from_this(), name = scene.name, visible = !scene.sockets.empty(), held,
                   environment = std::move(environment)] {
            auto self = weak.lock();
            if (!self) return;
            auto found = self->scenes.find(name);
            if (found == self->scenes.end()) return;
            Scene& shown = found->second;
            shown.host->setVisible(visible);
            const bool came = visible && !shown.hasPages;
            // Before the scene counts as shown, so that what the report changes reaches the page that came once.
            if (environment) self->apply(shown, *environment);
            shown.hasPages = visible;
            // What was published while the main queue still thought no page was there.
            if (const auto snapshot = shown.current(); came && snapshot && snapshot->sequence > held) {
                asio::post(self->io, [weak, name, update = Update{snapshot->sequence, nullptr, snapshot->markup}] {
                    auto impl = weak.lock();
                    if (!impl) return;
                    if (auto entry = impl->scenes.find(name); entry != impl->scenes.end()) {
                        for (const auto& socket : entry->second.sockets) socket->send(update);
                    }
                });
            }
        });
    }

    asio::awaitable<void> talk(std::shared_ptr<beast::tcp_stream> stream, http::request<http::empty_body> request,
                               Scene& scene, std::optional<PageEvent> environment) {
        stream->expires_never();
        auto socket = std::make_shared<Socket>(std::move(*stream));
        auto& ws = socket->ws;
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws.read_message_max(options.maxMessageBytes);
        co_await ws.async_accept(request, asio::use_awaitable);
        // The page that just connected gets the scene as it is now.
        if (auto snapshot = scene.current()) socket->resend(*snapshot);
        scene.sockets.insert(socket);
        showing(scene, std::move(environment));
        struct Leave {
            Impl& impl;
            Scene& scene;
            std::shared_ptr<Socket> socket;
            ~Leave() {
                scene.sockets.erase(socket);
                impl.showing(scene);
            }
        } leave{*this, scene, socket};

        beast::flat_buffer buffer;
        auto windowStart = std::chrono::steady_clock::now();
        int inWindow = 0;
        for (;;) {
            buffer.clear();
            co_await ws.async_read(buffer, asio::use_awaitable);
            const auto now = std::chrono::steady_clock::now();
            if (now - windowStart >= std::chrono::seconds(1)) {
                windowStart = now;
                inWindow = 0;
            }
            if (++inWindow > options.maxMessagesPerSecond) {
                log.info("page socket closed: too many messages");
                co_await ws.async_close(websocket::close_code::policy_error, asio::use_awaitable);
                co_return;
            }
            const std::string message = beast::buffers_to_string(buffer.data());
            // A page that could not place a part asks for the whole scene.
            if (message == kSceneRequest) {
                if (auto snapshot = scene.current()) socket->resend(*snapshot);
                continue;
            }
            auto event = parsePageEvent(message);
            if (!event) {
                log.debug(fmt::format("page message refused: {}", event.error()));
                continue;
            }
            main.post([weak = weak_from_this(), name = scene.name, event = std::move(*event)] {
                if (auto self = weak.lock()) self->apply(self->scenes.find(name)->second, event);
            });
        }
    }

    void accept() {
        acceptor.async_accept([self = shared_from_this()](beast::error_code error, tcp::socket socket) {
            if (error == asio::error::operation_aborted || !self->acceptor.is_open()) return;
            if (!error) self->admit(std::move(socket));
            self->accept();
        });
    }

    void admit(tcp::socket socket) {
        // Logged for debugging only: another user can cause it at will.
        if (auto owner = peerSocketOwner(socket); !owner || *owner != ::geteuid()) {
            log.debug(owner ? fmt::format("refused a connection from uid {}", *owner)
                            : "refused a connection whose owner is unknown: " + owner.error());
            beast::error_code ignored;
            socket.close(ignored);
            return;
        }
        if (connections >= options.maxConnections) {
            beast::error_code ignored;
            socket.close(ignored);
            return;
        }
        ++connections;
        // Each update is one small frame the page waits for: Nagle's delay would add tens of milliseconds.
        boost::system::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        auto stream = std::make_shared<beast::tcp_stream>(std::move(socket));
        streams.insert(stream);
        asio::co_spawn(io, serve(stream), [self = shared_from_this(), stream](std::exception_ptr failure) {
            --self->connections;
            self->streams.erase(stream);
            if (!failure) return;
            try {
                std::rethrow_exception(failure);
            } catch (const boost::system::system_error& e) {
                if (e.code() != asio::error::operation_aborted && e.code() != websocket::error::closed &&
                    e.code() != http::error::end_of_stream && e.code() != beast::error::timeout) {
                    self->log.debug(fmt::format("page connection ended: {}", e.code().message()));
                }
            } catch (const std::exception& e) { self->log.error(fmt::format("page connection failed: {}", e.what())); }
        });
    }

    std::expected<void, WebHostError> loadAssets() {
        auto add = [this](std::string url, const std::filesystem::path& file,
                          const char* type) -> std::expected<void, WebHostError> {
            auto body = readFile(options.resources / file);
            if (!body) return std::unexpected(WebHostError{"read " + (options.resources / file).string(), "missing"});
            assets[std::move(url)] = Asset{std::move(*body), type};
            return {};
        };
        if (auto ok = add("page.js", "page.js", "text/javascript"); !ok) return ok;
        if (auto ok = add("morphdom.min.js", "morphdom.min.js", "text/javascript"); !ok) return ok;
        if (auto ok = add("canvas.js", "canvas.js", "text/javascript"); !ok) return ok;
        for (const auto& icon : html::symbolIcons()) {
            const std::string file = "icons/" + std::string(icon.file);
            if (auto ok = add(file, file, "image/svg+xml"); !ok) return ok;
        }
        // A missing font falls back to the system's, and a missing icon leaves the browser's own: the page still works.
        (void)add(kPageIcon, kPageIcon, "image/png");
        // The same icon as an image resource a view may show.
        (void)add(std::string("resources/") + kPageIcon, kPageIcon, "image/png");
        for (auto font : kFonts) (void)add("fonts/" + std::string(font), "fonts/" + std::string(font), "font/otf");
        return {};
    }
};

WebHost::WebHost(SerialQueue& mainQueue, Logger logger, WebHostOptions options)
    : impl_(std::make_shared<Impl>(mainQueue, std::move(logger), std::move(options))) {}

WebHost::~WebHost() { stop(); }

void WebHost::addScene(std::string name, ViewHost& host, std::string title,
                       std::function<void(const PageEnvironment&)> environmentReported, Layout layout) {
    if (impl_->started || !plainName(name)) return;
    auto& scene = impl_->scenes[name];
    scene.name = name;
    scene.host = &host;
    scene.title = std::move(title);
    scene.environmentReported = std::move(environmentReported);
    scene.layout = layout;
}

std::expected<std::string, WebHostError> WebHost::start() {
    Impl& impl = *impl_;
    if (impl.started) return std::unexpected(WebHostError{"start", "already started"});
    if (auto loaded = impl.loadAssets(); !loaded) return std::unexpected(loaded.error());
    auto secret = makeSecret();
    if (!secret) return std::unexpected(secret.error());
    impl.secret = std::move(*secret);

    boost::system::error_code error;
    const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
    impl.acceptor.open(loopback.protocol(), error);
    if (!error) impl.acceptor.bind(loopback, error);
    if (!error) impl.acceptor.listen(64, error);
    // A connection is taken only once its request has come, in one wake-up rather than two, and one the browser
    // opens ahead and never uses (it does so for every page) is never taken at all.
    using DeferAccept = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_DEFER_ACCEPT>;
    const auto deferSeconds = std::chrono::ceil<std::chrono::seconds>(impl.options.requestTimeout).count();
    if (!error) impl.acceptor.set_option(DeferAccept(static_cast<int>(deferSeconds)), error);
    if (error) return std::unexpected(WebHostError{"listen", error.message()});
    impl.boundPort = impl.acceptor.local_endpoint().port();
    impl.hostHeader = fmt::format("127.0.0.1:{}", impl.boundPort.load());
    impl.origin = "http://" + impl.hostHeader;
    const std::string url = fmt::format("http://{}/{}/", impl.hostHeader, impl.secret);
    if (auto written = writePrivateFile(impl.options.addressFile, url + "\n"); !written) {
        impl.acceptor.close(error);
        return std::unexpected(written.error());
    }
    impl.started = true;
    for (auto& [name, scene] : impl.scenes) {
        scene.host->setVisible(false); // until a page connects
        scene.host->commitIfNeeded();
        impl.publish(scene, true);
        scene.host->onCommit([weak = std::weak_ptr<Impl>(impl_), &scene] {
            if (auto self = weak.lock()) self->publish(scene);
        });
    }
    impl.accept();
    impl.thread = std::thread([io = &impl.io] {
        // Named, so that what wakes it shows apart from the program's main thread in a count by thread.
        ::pthread_setname_np(::pthread_self(), "view-host");
        io->run();
    });
    impl.log.info(fmt::format("serving {} scene(s) on 127.0.0.1:{}", impl.scenes.size(), impl.boundPort.load()));
    return url;
}

void WebHost::stop() {
    Impl& impl = *impl_;
    if (!impl.started) return;
    impl.started = false;
    for (auto& [name, scene] : impl.scenes) scene.host->onCommit({});
    asio::post(impl.io, [self = impl_] {
        boost::system::error_code ignored;
        self->acceptor.close(ignored);
        for (const auto& stream : self->streams) stream->socket().close(ignored);
        for (auto& [name, scene] : self->scenes) {
            for (const auto& socket : scene.sockets) beast::get_lowest_layer(socket->ws).socket().close(ignored);
        }
    });
    if (impl.thread.joinable()) impl.thread.join();
    std::error_code ignored;
    std::filesystem::remove(impl.options.addressFile, ignored);
}

unsigned short WebHost::port() const { return impl_->boundPort; }

} // namespace mirelund::platform::ui::web
