// Stands in for the application where the keeper is tested: the build gives it the application's identity. It
// appends one line to the file named by MIRELUND_STAND_IN_RECORD, its process identifier and its arguments
// separated by spaces, and then runs until a signal ends it, as the application runs until it quits. Where
// XDG_RUNTIME_DIR is set it answers on the application's control socket there, as the application does, from
// before its line is written; a stand-in that finds another holding the socket runs on without it, so that
// tests may start several.

#include "Platform/Instance/ControlFolder.h"
#include "Platform/Instance/InstanceChannel.h"
#include "Platform/Log/StderrLogSink.h"
#include "Platform/Runtime/MainQueue.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

void record(int argc, char** argv) {
    const char* record = std::getenv("MIRELUND_STAND_IN_RECORD");
    if (!record) return;
    std::string line = std::to_string(::getpid());
    for (int index = 1; index < argc; ++index) line += std::string(" ") + argv[index];
    line += '\n';
    const int fd = ::open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)::write(fd, line.data(), line.size());
        ::close(fd);
    }
}

} // namespace

int main(int argc, char** argv) {
    using namespace mirelund::platform;
    const auto folder = controlFolder(std::getenv(kRuntimeDirectoryVariable.data()));
    if (!folder) {
        record(argc, argv);
        for (;;) ::pause();
    }
    MainQueue main;
    auto channel = InstanceChannel::claim({
        .folder = *folder,
        .queue = main,
        .onRequest = {},
        .log = Logger(std::make_shared<StderrLogSink>(), "com.example.mirelund.app", "control"),
    });
    record(argc, argv);
    main.run();
}
