/*
 * Drives real downloads and whole update cycles against a TLS server on this machine. The first
 * fixture holds the signing key, the certificate and the server, and its tests call fetchBody
 * directly. The second adds an engine on a live queue whose hooks write each step into one list of
 * reports. A cycle test serves a feed, calls checkAsked, which posts the check to the queue and
 * waits for the session's end, and then compares the reports in exact order. The promise behind
 * that wait works once, so a test that checks again must renew it first.
 */
#include "Platform/Runtime/LiveSerialQueue.h"
#include "Platform/Runtime/TaskQueue.h"
#include "Platform/Testing/CaptureLogSink.h"
#include "Platform/Updates/Updater.h"

#include "UpdateFixtures.h"
#include "UpdateTestServer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <future>
#include <sstream>

namespace mirelund::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ServedPath;

// Stands for a person who answers the offer at once.
boost::asio::awaitable<UpdateChoice> answering(UpdateChoice choice) { co_return choice; }

// As the services tool installs, in this process.
boost::asio::awaitable<std::expected<InstalledUpdate, UpdateError>>
installedInProcess(UpdatePackage package, fs::path applications, std::string key) {
    // The parameters are taken by value because a coroutine's body may start after the caller's
    // temporaries are gone; the frame keeps its own copies.
    co_return installUpdate(package, {.applicationsFolder = applications}, key);
}

// A test's own authority and server on 127.0.0.1, and the maker's key.
struct HttpsUpdateWorld : ::testing::Test {
    // The process id and the test's name keep runs side by side out of each other's files.
    fs::path folder =
        fs::path(::testing::TempDir()) / ("updater-https-" + std::to_string(::getpid()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    testing::SigningKey maker;
    // Members are built in the order they are declared, so the comma expression creates the folder
    // before the certificate is written into it, and the server below finds both files ready.
    testing::TestCertificate certificate = (fs::create_directories(folder), testing::TestCertificate::make(folder));
    testing::UpdateTestServer server{certificate.certificate, certificate.privateKey};
    // Names the test certificate as the authority. Default settings lack it, which is how one case
    // below gets an untrusted server.
    FetchSettings trusting{.certificateAuthorities = certificate.certificate};

    ~HttpsUpdateWorld() override { fs::remove_all(folder); }

    // Writes a feed with an item for the given version, its address on this server and its
    // signature. The announced length is 1 whatever the archive's size, and a signed archive is
    // still expected to install under it.
    [[nodiscard]] std::string feed(const std::string& archivePath, const std::string& version,
                                   const std::string& signature, const std::string& extraItems = "") const {
        return fmt::format(R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:m="https://mirelund.example/xml/appcast"><channel><title>Mirelund</title>
{}<item><title>Mirelund 2.4</title><m:version>{}</m:version><m:shortVersion>2.4</m:shortVersion>
<enclosure url="{}" length="1" type="application/gzip" m:edSignature="{}"/></item>
</channel></rss>)",
                           extraItems, version, server.url(archivePath), signature);
    }
};

// One download that must fail: url sets up the server's answer, if the case needs one, and returns
// the address to fetch; code is the error expected.
struct FetchRefusal {
    const char* name;
    std::function<std::string(HttpsUpdateWorld&)> url;
    FetchLimits limits;
    bool trustTheTestAuthority = true;
    UpdateError::Code code;
};

TEST_F(HttpsUpdateWorld, DownloadsOutsideTheirBoundsAreRefused) {
    // The stall limit is far below the total, so a silent server should be given up after about 1
    // second and not after 20.
    const FetchLimits small{.maxBytes = 1 << 20, .connectTime = 5s, .stallTime = 1s, .totalTime = 20s};
    const FetchRefusal cases[] = {
        {"a feed pointing elsewhere over plain http",
         [](HttpsUpdateWorld&) { return std::string("http://192.0.2.1/appcast.xml"); }, small, true,
         UpdateError::Code::feedUnreachable},
        {"a redirect to plain http",
         [](HttpsUpdateWorld& world) {
             // The first step is https from a trusted server, so what fails is the move to the
             // plain http address.
             world.server.serve("/redirect", {ServedPath::Kind::redirect, "http://127.0.0.1:9/appcast.xml"});
             return world.server.url("/redirect");
         },
         small, true, UpdateError::Code::feedUnreachable},
        {"a server the system does not trust",
         [](HttpsUpdateWorld& world) {
             // The same body is read without trouble in AFeedWithinItsBoundsIsReadWhole; only the
             // missing authority differs here.
             world.server.serve("/feed", {ServedPath::Kind::body, "<rss/>"});
             return world.server.url("/feed");
         },
         small, false, UpdateError::Code::feedUnreachable},
        {"a missing feed", [](HttpsUpdateWorld& world) { return world.server.url("/nothing"); }, small, true,
         UpdateError::Code::feedUnreachable},
        {"a 10 GB announced length",
         [](HttpsUpdateWorld& world) {
             // No body follows the header, so tooLarge has to come from the announced length
             // alone, 10737418240 bytes against a limit of 1048576.
             world.server.serve("/huge", {ServedPath::Kind::hugeLength, ""});
             return world.server.url("/huge");
         },
         small, true, UpdateError::Code::tooLarge},
        {"a body past the limit",
         [](HttpsUpdateWorld& world) {
             // The server announces the true length here, 4096 bytes against a limit of 1024.
             world.server.serve("/big", {ServedPath::Kind::body, std::string(4096, 'x')});
             return world.server.url("/big");
         },
         FetchLimits{.maxBytes = 1024, .stallTime = 1s, .totalTime = 20s}, true, UpdateError::Code::tooLarge},
        {"a stalled server",
         [](HttpsUpdateWorld& world) {
             // The content is left empty because a stall sends its own fixed start of a body.
             world.server.serve("/stall", {ServedPath::Kind::stall, ""});
             return world.server.url("/stall");
         },
         small, true, UpdateError::Code::stalled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto began = std::chrono::steady_clock::now();
        // The last argument is feedUnreachable for every case, yet the size and stall cases expect
        // codes of their own, so those must be told apart inside the fetch.
        const auto fetched = fetchBody(c.url(*this), c.limits, c.trustTheTestAuthority ? trusting : FetchSettings{},
                                       UpdateError::Code::feedUnreachable);
        // An assertion, since error() may only be read when the fetch failed; it also ends the
        // test, so later cases do not run.
        ASSERT_FALSE(fetched);
        EXPECT_EQ(fetched.error().code, c.code) << fetched.error().description;
        // Half the total limit of 20 seconds, so a case that ended only by running out of total
        // time would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 10s);
    }
}

TEST(HttpsFetch, AHostReservedNeverToResolveIsNotAsked) {
    // The spellings cover a plain name, mixed case with a closing dot, a bare top-level name and
    // the other reserved ending, so a simple comparison of suffixes would not pass them all.
    const std::string addresses[] = {"https://updates.mirelund.example/appcast.xml",
                                     "https://UPDATES.Mirelund.Example./a.xml", "https://example/a.xml",
                                     "https://feed.invalid/a.xml"};
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        const auto fetched = fetchBody(address, {.maxBytes = 1024}, {}, UpdateError::Code::feedUnreachable);
        ASSERT_FALSE(fetched);
        // The whole error is compared, text included, because an ordinary failure to connect
        // carries the same code.
        EXPECT_EQ(fetched.error(), (UpdateError{UpdateError::Code::feedUnreachable,
                                                "This build has no update address of its own, so it does not look "
                                                "for updates."}));
    }
}

TEST_F(HttpsUpdateWorld, AFeedWithinItsBoundsIsReadWhole) {
    server.serve("/feed", {ServedPath::Kind::body, "<rss/>"});
    EXPECT_EQ(fetchBody(server.url("/feed"), {.maxBytes = 1024}, trusting, UpdateError::Code::feedUnreachable),
              "<rss/>");
}

// The engine on a live queue against the server, installing into a temp Applications folder in process, as the
// services tool would, and recording every report in order.
struct UpdaterCycleWorld : HttpsUpdateWorld {
    LiveSerialQueue queue{"updater"};
    TaskQueue tasks{queue};
    std::shared_ptr<testing::CaptureLogSink> sink = std::make_shared<testing::CaptureLogSink>();
    fs::path applications = folder / "opt";
    // Guards reports, which the engine's hooks write while the test's thread may read them.
    std::mutex mutex;
    std::vector<std::string> reports;
    // Fulfilled by the last hook of a session. A promise can be set, and its future taken, only
    // once, so each further check needs a new one.
    std::promise<void> sessionEnded;
    // Read when the offer is made, so a test sets it before it starts the check.
    UpdateChoice choice = UpdateChoice::install;
    // This and skipped take the place of stored preferences: the engine writes them through the
    // store hooks, and tests read them once the session is over.
    std::optional<double> lastCheck;
    std::optional<std::string> skipped;
    std::string feedPath = "/appcast.xml";

    void note(std::string report) {
        std::lock_guard lock(mutex);
        reports.push_back(std::move(report));
    }

    // Declared last because its initialiser uses the task queue, the key, the fetch settings and
    // the log sink above, which must exist by then. The version "230" matches the bundle SetUp
    // writes, so a feed offering "240" is newer and one offering "230" is not.
    std::shared_ptr<Updater> updater = std::make_shared<Updater>(
        tasks,
        UpdaterSettings{
            .currentVersion = "230",
            .publicKeyBase64 = maker.publicKeyBase64(),
            .fetch = trusting,
            .feedLimits = {.maxBytes = 1 << 20, .stallTime = 2s, .totalTime = 20s},
            .archiveLimits = {.maxBytes = 1 << 20, .stallTime = 2s, .totalTime = 20s},
            .wallClock = [] { return 1000.0; },
            .delegate =
                {
                    .feedURL = [this] { return server.url(feedPath); },
                    .allowedChannels = [] { return std::set<std::string>{}; },
                    .showsScheduledUpdate = [] { return false; },
                    .willHandleShowingUpdate =
                        [this](bool handled, const AppcastItem& item) {
                            note(fmt::format("{} {}", handled ? "shows" : "hands over", item.versionString));
                        },
                    .userDidMakeChoice =
                        [this](UpdateChoice made, const AppcastItem&) {
                            note(made == UpdateChoice::install ? "install"
                                 : made == UpdateChoice::skip  ? "skip"
                                                               : "later");
                        },
                    .willRelaunch = [this] { note("will relaunch"); },
                    .didFinishUpdateCycle =
                        [this](const std::optional<UpdateError>& error) {
                            note(error ? fmt::format("ended: {}", error->number()) : "ended");
                        },
                    .willFinishUpdateSession =
                        [this] {
                            // Noted before the promise is set, so the waiting test is sure to find
                            // this line in the reports.
                            note("session over");
                            sessionEnded.set_value();
                        },
                },
            .userDriver = {.offer = [this](const AppcastItem&) { return answering(choice); }},
            .store = {.automaticallyChecks = [] { return std::optional(false); },
                      .setAutomaticallyChecks = [](bool) {},
                      .lastCheck = [this] { return lastCheck; },
                      .setLastCheck = [this](double at) { lastCheck = at; },
                      .skippedVersion = [this] { return skipped; },
                      .setSkippedVersion = [this](std::string version) { skipped = std::move(version); }},
            .install =
                [this](UpdatePackage package) {
                    return installedInProcess(std::move(package), applications, maker.publicKeyBase64());
                },
            .relaunch = [this](const fs::path& bundle) -> std::expected<void, UpdateError> {
                // The path is made relative to the test's folder so that the expected text,
                // "relaunch opt/Mirelund.app", is the same on every run. Nothing is started; the
                // hook just reports success.
                note("relaunch " + fs::relative(bundle, folder).string());
                return {};
            },
            .log = Logger(sink, "tests", "updater"),
        });

    void SetUp() override {
        // The bundle gets its folders and version but no program file, so program() stays empty
        // until an update is installed.
        fs::create_directories(applications / "Mirelund.app/Contents/MacOS");
        std::ofstream(applications / "Mirelund.app/Contents/Info.json") << R"({"CFBundleVersion": "230"})";
    }
    // The engine is let go on its own queue, where its tasks run.
    void TearDown() override {
        std::promise<void> released;
        queue.post([this, &released] {
            updater.reset();
            released.set_value();
        });
        // Waiting keeps the local promise alive for the posted task, and lets the engine go before
        // the members it points to are destroyed.
        released.get_future().wait();
    }

    // Runs one check the person asked for to its end, and answers the reports it made.
    std::vector<std::string> checkAsked() {
        queue.post([this] { updater->checkForUpdates(); });
        // A check that hangs turns into a report of its own after 20 seconds, so the comparison
        // fails with a readable text and the run goes on.
        if (sessionEnded.get_future().wait_for(20s) != std::future_status::ready) return {"the check never ended"};
        std::lock_guard lock(mutex);
        return reports;
    }
    // A missing file reads as an empty string, which the refusal test uses as proof that nothing
    // was installed.
    [[nodiscard]] std::string program() const {
        std::ifstream in(applications / "Mirelund.app/Contents/MacOS/Mirelund");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(UpdaterCycleWorld, ASignedUpdateInstallsAndRelaunchesAfterTheRelaunchHook) {
    const auto archive = testing::tarArchive(testing::bundleEntries("240", "new"));
    server.serve("/Mirelund-240.tar.gz", {ServedPath::Kind::body, archive});
    // The signature is made over the very bytes served above, with the key whose public half the
    // engine was given.
    server.serve(feedPath, {ServedPath::Kind::body, feed("/Mirelund-240.tar.gz", "240", maker.sign(archive))});
    // The order matters: the hook's "will relaunch" must come before the relaunch itself, and the
    // cycle ends only after both.
    EXPECT_EQ(checkAsked(), (std::vector<std::string>{"shows 240", "install", "will relaunch",
                                                      "relaunch opt/Mirelund.app", "ended", "session over"}));
    EXPECT_EQ(program(), "#!/bin/sh\necho new\n");
    // The engine's clock is fixed at 1000, so the time of the check is known exactly.
    EXPECT_EQ(lastCheck, 1000.0);
}

// One offer that must be refused. Both functions start from the same untouched archive, so a case
// can alter the bytes served while the signature still belongs to the original, or keep the bytes
// and change who signs them.
struct HostileOffer {
    const char* name;
    std::function<std::string(const std::string& archive, HttpsUpdateWorld&)> signature;
    std::function<std::string(const std::string& archive)> served;
    std::vector<testing::ArchiveEntry> entries;
    UpdateError::Code code;
};

TEST_F(UpdaterCycleWorld, AHostileOfferIsRefusedWithNothingChangedAndNoRelaunch) {
    const auto signedByMaker = [](const std::string& archive, HttpsUpdateWorld& world) {
        return world.maker.sign(archive);
    };
    const auto asIs = [](const std::string& archive) { return archive; };
    // This archive is signed properly, so its refusal must come from the entry itself: the first
    // ".." cancels "Mirelund.app" and the other two climb two levels above the folder it is
    // unpacked in.
    auto escaping = testing::bundleEntries("240", "hostile");
    escaping.push_back({"Mirelund.app/../../../escaped", testing::ArchiveEntry::Kind::file, "x"});
    const HostileOffer cases[] = {
        {"tampered in transit", signedByMaker,
         [](std::string archive) {
             // Flips one bit in the middle and keeps the length, so the size gives nothing away.
             archive[archive.size() / 2] ^= 1;
             return archive;
         },
         testing::bundleEntries("240", "new"), UpdateError::Code::signatureInvalid},
        {"signed with a wrong key",
         [](const std::string& archive, HttpsUpdateWorld&) { return testing::SigningKey().sign(archive); }, asIs,
         testing::bundleEntries("240", "new"), UpdateError::Code::signatureInvalid},
        {"../ entries", signedByMaker, asIs, escaping, UpdateError::Code::unsafeArchive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture and one engine, so the used promise and the last case's
        // reports are replaced before each check.
        sessionEnded = {};
        reports.clear();
        const auto archive = testing::tarArchive(c.entries);
        server.serve("/archive.tar.gz", {ServedPath::Kind::body, c.served(archive)});
        server.serve(feedPath, {ServedPath::Kind::body, feed("/archive.tar.gz", "240", c.signature(archive, *this))});
        // The person is asked before the archive is judged, so every refusal still shows the offer
        // and the choice; what must be absent is either relaunch line.
        EXPECT_EQ(checkAsked(),
                  (std::vector<std::string>{"shows 240", "install", fmt::format("ended: {}", static_cast<int>(c.code)),
                                            "session over"}));
        EXPECT_EQ(program(), "");
        // The one entry is the bundle from SetUp; a second would be something the refused install
        // left behind.
        EXPECT_EQ(std::distance(fs::directory_iterator(applications), fs::directory_iterator()), 1);
    }
}

TEST_F(UpdaterCycleWorld, NothingNewerEndsWithTheNoUpdateCode) {
    // Version "230" equals the running one. The archive's path is never served, as no download is
    // expected.
    server.serve(feedPath, {ServedPath::Kind::body, feed("/old.tar.gz", "230", maker.sign("x"))});
    EXPECT_EQ(checkAsked(), (std::vector<std::string>{"ended: 1001", "session over"}));
    // A check that finds nothing still counts as made, so its time is stored.
    EXPECT_EQ(lastCheck, 1000.0);
}

TEST_F(UpdaterCycleWorld, PuttingOffOrSkippingInstallsNothingAndASkipIsRemembered) {
    server.serve(feedPath, {ServedPath::Kind::body, feed("/a.tar.gz", "240", maker.sign("x"))});
    choice = UpdateChoice::skip;
    EXPECT_EQ(checkAsked(), (std::vector<std::string>{"shows 240", "skip", "ended", "session over"}));
    EXPECT_EQ(skipped, "240");
    // The one request is the feed. Asking for the archive would have raised the count even though
    // its path is not served.
    EXPECT_EQ(server.requests(), 1);
}

} // namespace
} // namespace mirelund::platform
