// The floor for resident memory: a one-thread Asio program that listens on a Unix socket and accepts.

#include <boost/asio.hpp>

#include <unistd.h>

namespace {

void acceptNext(boost::asio::local::stream_protocol::acceptor& acceptor) {
    acceptor.async_accept(
        [&acceptor](boost::system::error_code, boost::asio::local::stream_protocol::socket) { acceptNext(acceptor); });
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    ::unlink(argv[1]);
    boost::asio::io_context io(1);
    boost::asio::local::stream_protocol::acceptor acceptor(io, boost::asio::local::stream_protocol::endpoint(argv[1]));
    acceptNext(acceptor);
    io.run();
}
