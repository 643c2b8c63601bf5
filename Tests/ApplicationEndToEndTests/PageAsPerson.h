#pragma once

// A page of the person's application (the app window's, a widget's, the tour's) looked at and pressed the way
// its script does it: over the page's socket, from a process of the person's, since the page serves no one
// else. Each look opens the page afresh, and a page that opens is sent its whole scene first.

#include "ApplicationEndToEndTests/PersonSession.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace mirelund::testing {

// The opening tag of the control (a button, a box to tick, a switch) that `label` names: the words inside a
// button, a box's own label, or the words a switch's label holds before the switch. Empty when none does.
[[nodiscard]] inline std::string controlTag(const std::string& markup, const std::string& label) {
    constexpr auto npos = std::string::npos;
    const auto at = markup.find(label);
    if (at == npos) return {};
    const auto tagAt = [&](std::size_t start) { return markup.substr(start, markup.find('>', start) + 1 - start); };
    const auto enclosing = markup.rfind("<label", at);
    const auto ends = enclosing == npos ? npos : markup.find("</label>", enclosing);
    if (enclosing != npos && ends != npos && ends > at) {
        const auto control = markup.find("<input", at);
        if (control < ends) return tagAt(control);
    }
    const auto button = markup.rfind("<button", at);
    const auto box = markup.rfind("<input", at);
    const auto start = box != npos && (button == npos || box > button) ? box : button;
    return start == npos ? std::string() : tagAt(start);
}

// The identity of the control `label` names; empty when none does.
[[nodiscard]] inline std::string controlLabelled(const std::string& markup, const std::string& label) {
    static const std::regex node(R"(^<(?:button|input)[^>]*data-id="([^"]+)\")");
    std::smatch found;
    const auto tag = controlTag(markup, label);
    return std::regex_search(tag, found, node) ? found[1].str() : std::string();
}

// Whether the control `label` names is there and takes presses.
[[nodiscard]] inline bool controlEnabled(const std::string& markup, const std::string& label) {
    const auto tag = controlTag(markup, label);
    return !tag.empty() && !std::regex_search(tag, std::regex(R"(\sdisabled[\s=>/])"));
}

using PageShows = std::function<bool(const std::string& scene)>;

// A scene that holds `words`.
[[nodiscard]] inline PageShows shows(std::string words) {
    return [words = std::move(words)](const std::string& scene) { return scene.contains(words); };
}

// A connection to the page at `url` the way its script opens one: from the page's origin, its whole scene the
// first message. Reads give up after 5 s.
using PageSocket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;
[[nodiscard]] inline std::unique_ptr<PageSocket> openPage(boost::asio::io_context& io, const std::string& url) {
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    using tcp = boost::asio::ip::tcp;
    static const std::regex address(R"(^http://127\.0\.0\.1:([0-9]+)/([0-9a-f]+)/([A-Za-z0-9_-]+)/)");
    std::smatch parts;
    if (!std::regex_search(url, parts, address)) throw std::runtime_error("no address in " + url);
    const auto port = std::stoi(parts[1].str());
    const std::string origin = "http://127.0.0.1:" + parts[1].str();
    auto ws = std::make_unique<PageSocket>(io);
    beast::get_lowest_layer(*ws).connect(tcp::endpoint(boost::asio::ip::address_v4::loopback(), port));
    timeval limit{5, 0};
    ::setsockopt(beast::get_lowest_layer(*ws).native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ws->set_option(websocket::stream_base::decorator(
        [origin](websocket::request_type& request) { request.set(beast::http::field::origin, origin); }));
    ws->handshake("127.0.0.1:" + parts[1].str(), "/" + parts[2].str() + "/" + parts[3].str() + "/ws");
    return ws;
}

// What the page at `url` shows, after pressing the control labelled `press` (when given). The scene in full once
// `until` holds for it, or as it last came after the bound; with no `until`, as it came once the press went. The
// control is pressed at most once per `pressEvery`, as a person presses again when nothing came of a press.
[[nodiscard]] inline std::string pageAsPerson(const std::string& url, const std::string& press, const PageShows& until,
                                              std::chrono::seconds pressEvery = PersonSession::kBound) {
    namespace beast = boost::beast;
    namespace websocket = beast::websocket;
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        if (::setgid(PersonSession::kUser) != 0 || ::setuid(PersonSession::kUser) != 0) ::_exit(2);
        std::string shown;
        try {
            boost::asio::io_context io;
            const auto deadline = std::chrono::steady_clock::now() + PersonSession::kBound;
            std::optional<std::chrono::steady_clock::time_point> pressed;
            for (;;) {
                auto ws = openPage(io, url);
                beast::flat_buffer buffer;
                ws->read(buffer);
                shown = beast::buffers_to_string(buffer.data());
                const auto now = std::chrono::steady_clock::now();
                if ((until ? until(shown) : pressed.has_value()) || now >= deadline) break;
                const auto id = press.empty() ? std::string() : controlLabelled(shown, press);
                if (!id.empty() && (!pressed || now - *pressed >= pressEvery)) {
                    ws->write(boost::asio::buffer(R"({"type":"press","id":")" + id + R"("})"));
                    pressed = now;
                }
                ws->close(websocket::close_code::normal);
                ::usleep(100'000);
            }
        } catch (const std::exception& error) { shown += std::string("\n[page: ") + error.what() + "]"; }
        (void)!::write(ends[1], shown.data(), shown.size());
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) shown.append(buffer, std::size_t(n));
    ::close(ends[0]);
    ::waitpid(child, nullptr, 0);
    return shown;
}

// A page of the person's kept at hand by a process of theirs for many looks and inputs, each over a connection
// of its own as a page that opens anew: `look` is the whole scene as the host holds it now, `send` gives the
// page's messages in order over one connection. A failed connection or read comes back as "[page: why]".
class PersonsPage {
public:
    explicit PersonsPage(std::string url) : url_(url) {
        int ends[2];
        // Kept out of the programs the test starts later, which would otherwise hold the person's end open.
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            ::close(ends[0]);
            // Nothing may leave the person's process but its exit: an exception would go on to run the rest of
            // the tests in it, as the person.
            try {
                serve(ends[1], url);
            } catch (...) {}
            ::_exit(1);
        }
        ::close(ends[1]);
        socket_ = ends[0];
    }
    ~PersonsPage() {
        if (socket_ >= 0) ::close(socket_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    PersonsPage(const PersonsPage&) = delete;
    PersonsPage& operator=(const PersonsPage&) = delete;

    [[nodiscard]] const std::string& url() const { return url_; }
    [[nodiscard]] std::string look() { return ask({}); }
    // The scene as it was when the connection opened, before the messages.
    std::string send(const std::vector<std::string>& messages) { return ask(messages); }

private:
    static bool writeAll(int fd, const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const auto n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }
    static bool readAll(int fd, std::string& bytes, std::size_t size) {
        bytes.resize(size);
        for (std::size_t done = 0; done < size;) {
            const auto n = ::read(fd, bytes.data() + done, size - done);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }
    static bool writeFrame(int fd, const std::string& bytes) {
        const auto size = static_cast<std::uint32_t>(bytes.size());
        return writeAll(fd, std::string(reinterpret_cast<const char*>(&size), sizeof size)) && writeAll(fd, bytes);
    }
    static std::optional<std::string> readFrame(int fd) {
        std::string head;
        if (!readAll(fd, head, sizeof(std::uint32_t))) return std::nullopt;
        std::uint32_t size = 0;
        std::memcpy(&size, head.data(), sizeof size);
        std::string bytes;
        if (!readAll(fd, bytes, size)) return std::nullopt;
        return bytes;
    }

    // The person's side: one request (its messages, one a frame, after their count) at a time, until the test
    // hangs up.
    [[noreturn]] static void serve(int fd, const std::string& url) {
        namespace beast = boost::beast;
        if (::setgid(PersonSession::kUser) != 0 || ::setuid(PersonSession::kUser) != 0) ::_exit(2);
        boost::asio::io_context io;
        for (;;) {
            const auto count = readFrame(fd);
            if (!count) ::_exit(0);
            std::vector<std::string> messages;
            for (int i = 0; i < std::stoi(*count); ++i) {
                auto message = readFrame(fd);
                if (!message) ::_exit(0);
                messages.push_back(std::move(*message));
            }
            std::string shown;
            try {
                auto ws = openPage(io, url);
                beast::flat_buffer buffer;
                ws->read(buffer);
                shown = beast::buffers_to_string(buffer.data());
                for (const auto& message : messages) ws->write(boost::asio::buffer(message));
                ws->close(beast::websocket::close_code::normal);
            } catch (const std::exception& error) { shown += std::string("\n[page: ") + error.what() + "]"; }
            if (!writeFrame(fd, shown)) ::_exit(0);
        }
    }

    std::string ask(const std::vector<std::string>& messages) {
        static const std::string gone = "[page: the person's process is gone]";
        if (socket_ < 0) return gone;
        bool sent = writeFrame(socket_, std::to_string(messages.size()));
        for (const auto& message : messages) sent = sent && writeFrame(socket_, message);
        if (!sent) return gone;
        // A page that never answers (its host hung, or a stranger on its port) is given up within the bound.
        pollfd answer{socket_, POLLIN, 0};
        const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(PersonSession::kBound);
        if (::poll(&answer, 1, static_cast<int>(bound.count())) <= 0) {
            ::kill(child_, SIGKILL);
            ::close(std::exchange(socket_, -1));
            return "[page: no answer within the bound]";
        }
        return readFrame(socket_).value_or(gone);
    }

    std::string url_;
    pid_t child_ = -1;
    int socket_ = -1;
};

} // namespace mirelund::testing
