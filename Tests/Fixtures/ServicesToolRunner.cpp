// Runs the bundle's mirelund-services with one verb through the real pkexec, as the application does, and says
// how it ended: "done", or the error's domain, code and description on one line. With --configuration it reads
// the filter's configuration on a root as the application does: "enabled", "disabled", "none" or why not.
//
//   ServicesToolRunner <bundle's Contents folder> <verb>
//   ServicesToolRunner --configuration <root>

#include "Platform/Services/FilteringConfiguration.h"
#include "Platform/Services/SystemdServiceManager.h"

#include <chrono>
#include <cstdio>
#include <string_view>

int main(int argc, char** argv) {
    using namespace mirelund::platform;
    if (argc != 3) {
        std::fputs("usage: ServicesToolRunner <contents> <verb> | --configuration <root>\n", stderr);
        return 64;
    }
    if (std::string_view(argv[1]) == "--configuration") {
        const auto root = SystemRoot::at(argv[2]);
        if (!root) return 78;
        const auto saved = FilteringConfiguration::read(FilteringConfiguration::path(*root));
        if (!saved) {
            std::puts(saved.error().description.c_str());
            return 1;
        }
        std::puts(!*saved ? "none" : (*saved)->enabled ? "enabled" : "disabled");
        return 0;
    }
    // No one is there to type a password: an answer that is not at once is none.
    SystemdServiceManager tool({.contents = argv[1], .approvalLimit = std::chrono::seconds(20)});
    const auto ran = tool.runTool(argv[2]);
    if (ran) {
        std::puts("done");
        return 0;
    }
    std::printf("%s %lld %s\n", ran.error().domain.c_str(), static_cast<long long>(ran.error().code),
                ran.error().description.c_str());
    return 1;
}
