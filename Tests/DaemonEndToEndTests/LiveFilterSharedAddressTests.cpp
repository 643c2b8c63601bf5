// A blocked site and an unblocked one on one address, as content networks serve them, reached by curl over real
// TLS (a small HTTPS server on the sandbox's far side, OpenSSL under Python's) and plain HTTP: the daemon and MirelundFilter in a network
// namespace of the test's own, the DNS answers the filter reads given by the sandbox's server to a stand-in app's
// look-ups in the order each test names, and curl sent to an address with --resolve, as a browser that cached
// the answer does. Root only; skipped with the reason elsewhere.

#include "DaemonCore/BoundedProcess.h"
#include "DaemonEndToEndTests/LiveFilterSessionTest.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace mirelund::daemon::testing {
namespace {

const std::string kCurl = "/usr/bin/curl";
const std::string kOpenssl = "/usr/bin/openssl";
const std::string kNsenter = "/usr/bin/nsenter";
const std::string kPython = "/usr/bin/python3";
// Serves "ok" over HTTPS on every address, each connection on a thread of its own with its handshake there: a
// connection the filter cut leaves its server side waiting, and must not hold up the next.
constexpr const char* kHttpsServer = R"(
import http.server, ssl, sys
class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")
    def log_message(self, *arguments):
        pass
server = http.server.ThreadingHTTPServer(("0.0.0.0", int(sys.argv[1])), Page)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
print("ACCEPT", flush=True)
server.serve_forever()
)";
constexpr const char* kTlsPort = "4433";
constexpr const char* kBlocked = "m.social.example";
constexpr const char* kShared = "shared.example";

class SharedAddressFilterTest : public LiveFilterSessionTest {
protected:
    void SetUp() override {
        for (const auto& tool : {kCurl, kOpenssl, kNsenter, kPython})
            if (::access(tool.c_str(), X_OK) != 0) GTEST_SKIP() << tool << " is missing";
        LiveFilterSessionTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const auto folder = installation.root();
        const auto made =
            BoundedProcess::run({kOpenssl,
                                 {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                  "-days", "1", "-subj", "/CN=shared.example", "-keyout", (folder / "key.pem").string(),
                                  "-out", (folder / "cert.pem").string()},
                                 std::nullopt,
                                 20});
        ASSERT_EQ(made.status, 0) << made.output;
        server.emplace(kNsenter,
                       std::vector<std::string>{"--net=" + network->farNamespace(), kPython, "-c", kHttpsServer,
                                                kTlsPort, (folder / "cert.pem").string(),
                                                (folder / "key.pem").string()},
                       folder / "https-server.log");
        const auto line = server->readLine();
        ASSERT_EQ(line, "ACCEPT");
        startSession(StartSessionRequest{.domains = {"social.example"}, .duration = 600}, 1);
    }

    void TearDown() override {
        server.reset();
        LiveFilterSessionTest::TearDown();
    }

    // The DNS answers the filter reads: each name answered with `address` to a look-up, in the order given.
    void answerInOrder(const std::vector<std::string>& names, const char* address) {
        for (const auto& name : names) {
            network->answer(name, address);
            // Whether it may then connect does not matter here; the answer came through the filter first.
            (void)StandInApps::attempt(apps->alpha(), "tcp", name, NetworkSandbox::echoPort);
        }
    }

    // curl's exit status: 0 when the page came, 7, 35, 52 or 56 when the filter refused the connection at once.
    [[nodiscard]] static int curl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"-sk", "--noproxy", "*", "--max-time", "10", "-o", "/dev/null"});
        return BoundedProcess::run({kCurl, arguments, std::nullopt, 20}).status;
    }
    [[nodiscard]] static std::vector<std::string> tls(const char* name, const char* address) {
        return {"--resolve", std::string(name) + ":" + kTlsPort + ":" + address,
                std::string("https://") + name + ":" + kTlsPort + "/"};
    }
    [[nodiscard]] static std::vector<std::string> http(const char* name, const char* address) {
        return {"--resolve", std::string(name) + ":80:" + address, std::string("http://") + name + "/"};
    }
    static void expectRefused(int status) {
        EXPECT_TRUE(status == 7 || status == 35 || status == 52 || status == 56) << "curl exited " << status;
    }

    std::optional<LineProcess> server;
};

TEST_F(SharedAddressFilterTest, TheUnblockedSitePassesInEveryOrderOfAnswersAndTheBlockedOneIsRefused) {
    // On one address the blocked site was answered last, on the other first. (The first far address is left to
    // the DNS server: a query to an address known for a blocked site names no site, and is refused.)
    answerInOrder({kShared, kBlocked}, NetworkSandbox::otherFarAddress);
    answerInOrder({kBlocked, kShared}, NetworkSandbox::thirdFarAddress);
    for (const auto* address : {NetworkSandbox::otherFarAddress, NetworkSandbox::thirdFarAddress}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(curl(tls(kShared, address)), 0);
        EXPECT_EQ(curl(http(kShared, address)), 0);
        expectRefused(curl(tls(kBlocked, address)));
        expectRefused(curl(http(kBlocked, address)));
    }
}

TEST_F(SharedAddressFilterTest, AFlowNamingNoSiteIsRefusedOnlyWhereItsAddressServesTheBlockedSite) {
    answerInOrder({kBlocked, kShared}, NetworkSandbox::otherFarAddress);
    answerInOrder({kShared}, NetworkSandbox::thirdFarAddress);
    const auto byAddress = [](const char* scheme, const char* address, const char* port) {
        return std::string(scheme) + "://" + address + ":" + port + "/";
    };
    // curl sends no server name to an address; HTTP/1.0 with the Host header taken away sends none either.
    expectRefused(curl({"-H", "Host: social.example", byAddress("https", NetworkSandbox::otherFarAddress, kTlsPort)}));
    expectRefused(curl({"-0", "-H", "Host:", byAddress("http", NetworkSandbox::otherFarAddress, "80")}));
    EXPECT_EQ(curl({byAddress("https", NetworkSandbox::thirdFarAddress, kTlsPort)}), 0);
    EXPECT_EQ(curl({"-0", "-H", "Host:", byAddress("http", NetworkSandbox::thirdFarAddress, "80")}), 0);
}

} // namespace
} // namespace mirelund::daemon::testing
