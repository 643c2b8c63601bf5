#pragma once

// An HTTPS server on 127.0.0.1 for the update engine's tests, with a certificate made at test time. Each path
// answers as the test sets it: a body, a redirect, a huge announced length with nothing behind it, or a stall
// that sends part of a body and then nothing until the server stops. It serves each connection on a thread of
// its own and stops, closing every connection, when destroyed.

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace mirelund::platform::testing {

struct ServedPath {
    enum class Kind { body, redirect, hugeLength, stall };
    Kind kind = Kind::body;
    // The body, or the redirect's address.
    std::string content;
};

class UpdateTestServer {
public:
    UpdateTestServer(const std::filesystem::path& certificate, const std::filesystem::path& privateKey);
    ~UpdateTestServer();
    UpdateTestServer(const UpdateTestServer&) = delete;
    UpdateTestServer& operator=(const UpdateTestServer&) = delete;

    void serve(const std::string& path, ServedPath answer);
    // "https://127.0.0.1:<port><path>".
    [[nodiscard]] std::string url(const std::string& path) const;
    // How many requests reached the server.
    [[nodiscard]] int requests() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform::testing
