/*
 * Answers HTTPS requests with fixed raw replies over blocking sockets. One thread accepts
 * connections and starts a further thread for each, which does the handshake, reads a single
 * request, looks its path up and writes the reply. These threads and the test share one state
 * object, whose mutex guards the path table, the stop flag and the lists of sockets and threads.
 * Stopping has a strict order: set the flag, wake stalled replies, end the acceptor, shut the
 * sockets, then join the connection threads.
 */
#include "UpdateTestServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace mirelund::platform::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

struct UpdateTestServer::State {
    asio::io_context io;
    asio::ssl::context tls{asio::ssl::context::tls_server};
    tcp::acceptor acceptor{io};
    std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::string, ServedPath> paths;
    // Atomic because the test reads it without taking the mutex while connection threads add to
    // it.
    std::atomic<int> requests{0};
    std::vector<std::thread> connections;
    std::vector<std::shared_ptr<tcp::socket>> sockets;
    std::thread acceptorThread;
    unsigned short port = 0;

    void answer(std::shared_ptr<tcp::socket> socket) {
        boost::system::error_code failure;
        // The stream only refers to the socket. The shared pointer keeps the socket alive here,
        // and the copy in sockets lets the destructor shut it down from outside.
        asio::ssl::stream<tcp::socket&> stream(*socket, tls);
        stream.handshake(asio::ssl::stream_base::server, failure);
        if (failure) return;
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> request;
        http::read(stream, buffer, request, failure);
        if (failure) return;
        // Counted once a whole request has been read, before the path is looked up, so a request
        // answered with 404 counts and a failed handshake does not.
        ++requests;
        ServedPath served{ServedPath::Kind::body, ""};
        bool found = false;
        {
            // The answer is copied out so that the slow write below runs without the mutex.
            std::lock_guard lock(mutex);
            if (const auto it = paths.find(std::string(request.target())); it != paths.end()) {
                served = it->second;
                found = true;
            }
        }
        std::string reply;
        switch (served.kind) {
        case ServedPath::Kind::body:
            reply = found ? fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                                        served.content.size(), served.content)
                          : "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            break;
        case ServedPath::Kind::redirect:
            reply = fmt::format("HTTP/1.1 302 Found\r\nLocation: {}\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                                served.content);
            break;
        case ServedPath::Kind::hugeLength:
            reply = "HTTP/1.1 200 OK\r\nContent-Length: 10737418240\r\nConnection: close\r\n\r\n";
            break;
        case ServedPath::Kind::stall:
            // Sends 14 bytes of the 1000 announced, so the client is left waiting for 986 more.
            reply = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly the start";
            break;
        }
        asio::write(stream, asio::buffer(reply), failure);
        if (served.kind == ServedPath::Kind::stall) {
            std::unique_lock lock(mutex);
            // The wait gives the mutex up while it sleeps. The predicate also covers a stop that
            // came before the wait began.
            stopped.wait(lock, [this] { return stopping; });
        }
        stream.shutdown(failure);
    }

    void accept() {
        while (true) {
            auto socket = std::make_shared<tcp::socket>(io);
            boost::system::error_code failure;
            acceptor.accept(*socket, failure);
            // One lock covers the check and both additions, so no connection is added once
            // stopping is set.
            std::lock_guard lock(mutex);
            if (stopping) return;
            if (failure) continue;
            sockets.push_back(socket);
            connections.emplace_back([this, socket] { answer(socket); });
        }
    }
};

UpdateTestServer::UpdateTestServer(const std::filesystem::path& certificate, const std::filesystem::path& privateKey)
    : state_(std::make_shared<State>()) {
    state_->tls.use_certificate_chain_file(certificate.string());
    state_->tls.use_private_key_file(privateKey.string(), asio::ssl::context::pem);
    // Port 0 lets the system pick a free one, which is read back after the bind for url() and the
    // destructor.
    const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
    state_->acceptor.open(endpoint.protocol());
    state_->acceptor.bind(endpoint);
    state_->acceptor.listen();
    state_->port = state_->acceptor.local_endpoint().port();
    state_->acceptorThread = std::thread([state = state_] { state->accept(); });
}

UpdateTestServer::~UpdateTestServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->stopped.notify_all();
    // Wakes the acceptor with one last connection of our own.
    {
        boost::system::error_code ignored;
        tcp::socket poke(state_->io);
        poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), state_->port), ignored);
    }
    // After this join nothing adds to the two lists any more.
    state_->acceptorThread.join();
    std::vector<std::thread> connections;
    {
        std::lock_guard lock(state_->mutex);
        for (auto& socket : state_->sockets) {
            boost::system::error_code ignored;
            // Ends a handshake or read still waiting on a silent client, which would otherwise
            // block the joins below.
            socket->shutdown(tcp::socket::shutdown_both, ignored);
        }
        // The threads are joined outside the lock, because a stalled answer must take the mutex
        // again to leave its wait.
        connections.swap(state_->connections);
    }
    for (auto& connection : connections) connection.join();
}

void UpdateTestServer::serve(const std::string& path, ServedPath answer) {
    std::lock_guard lock(state_->mutex);
    // Serving a path again replaces its answer, which lets a test reuse one path for several
    // cases.
    state_->paths.insert_or_assign(path, std::move(answer));
}

std::string UpdateTestServer::url(const std::string& path) const {
    return fmt::format("https://127.0.0.1:{}{}", state_->port, path);
}

int UpdateTestServer::requests() const { return state_->requests.load(); }

} // namespace mirelund::platform::testing
