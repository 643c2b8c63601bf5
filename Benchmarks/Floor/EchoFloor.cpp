// The floor for a press reaching the page's DOM: a page whose button sends a message over a WebSocket to this
// echo server, built on the web host's socket stack (Boost.Beast on Asio, Nagle off), and which writes the
// answer into one text. Prints the page's address on its first line and serves until its standard input closes.

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <iostream>
#include <string>
#include <thread>

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr const char* kPage = R"(<!doctype html><html><head><meta charset="utf-8"><title>Floor</title></head><body>
<main id="scene"><button type="button">Ping</button><span class="text">0</span></main>
<script>
const socket = new WebSocket(location.href.replace(/^http/, "ws") + "ws");
socket.addEventListener("open", () => { document.documentElement.dataset.connected = "true"; });
socket.addEventListener("message", (event) => {
  document.querySelector(".text").textContent = event.data;
  document.dispatchEvent(new CustomEvent("scene-updated"));
});
let count = 0;
document.querySelector("button").addEventListener("click", () => socket.send(String(++count)));
</script></body></html>)";

asio::awaitable<void> serve(tcp::socket socket) {
    socket.set_option(tcp::no_delay(true));
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    http::request<http::empty_body> request;
    co_await http::async_read(stream, buffer, request, asio::use_awaitable);
    if (websocket::is_upgrade(request)) {
        websocket::stream<beast::tcp_stream, false> ws(std::move(stream));
        co_await ws.async_accept(request, asio::use_awaitable);
        for (;;) {
            beast::flat_buffer message;
            co_await ws.async_read(message, asio::use_awaitable);
            ws.text(true);
            co_await ws.async_write(message.data(), asio::use_awaitable);
        }
    }
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "text/html; charset=utf-8");
    response.keep_alive(false);
    response.body() = kPage;
    response.prepare_payload();
    co_await http::async_write(stream, response, asio::use_awaitable);
}

asio::awaitable<void> listen(tcp::acceptor& acceptor) {
    for (;;) {
        tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
        // A connection that ends, closed or broken, is the floor's normal case: it keeps serving.
        asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), [](std::exception_ptr) {});
    }
}

} // namespace

int main() {
    asio::io_context io(1);
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    asio::co_spawn(io, listen(acceptor), [](std::exception_ptr failure) {
        if (failure) std::cerr << "the floor stopped listening\n";
    });
    std::thread network([&io] { io.run(); });
    std::cout << "http://127.0.0.1:" << acceptor.local_endpoint().port() << "/" << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {}
    io.stop();
    network.join();
}
