// mirelund-pf: the packet-filter control tool the daemon drives, over nftables and the connection tracker.
// It answers only the argument lists the daemon uses (see PfTool/Request.h); the enable references live in
// the runtime folder under MIRELUND_ROOT.

#include "MirelundCore/ProgramHelp.h"
#include "PfTool/PacketFilterTool.h"
#include "Platform/Paths/SystemPaths.h"

#include <cstdlib>
#include <exception>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kRefused = 2;

constexpr std::string_view kHelp =
    "usage: mirelund-pf <one of the daemon's argument lists> | --help | --version\n"
    "\n"
    "Mirelund's packet-filter tool: MirelundDaemon runs it, as root, to cut connections during breaks, over\n"
    "nftables and the connection tracker. It answers only the daemon's own argument lists and refuses anything\n"
    "else with status 2.\n";

int refuse(const std::string& reason) {
    std::cerr << "mirelund-pf: " << reason << '\n';
    return kRefused;
}

} // namespace

int main(int argc, char** argv) {
    using namespace mirelund;
    const ProgramHelp help{"mirelund-pf", MIRELUND_MARKETING_VERSION, MIRELUND_BUILD_NUMBER, kHelp};
    if (const auto status = help.answer(std::span(argv + 1, argc - 1))) return *status;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto request = pftool::parseRequest(arguments);
    if (!request) return refuse(request.error().reason);
    const auto root = platform::SystemRoot::fromEnvironmentValue(std::getenv(platform::kSystemRootVariable.data()));
    if (!root) return refuse(root.error().describe());

    std::string input;
    if (std::holds_alternative<pftool::LoadAnchor>(*request))
        input.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());

    const pftool::PacketFilterTool tool(daemon::BoundedProcess::run,
                                        pftool::EnableReferences(platform::runtimeFolder(*root) / "pf"));
    // Whatever slips through the tool's own checks is still a refusal in one line, never an abort.
    try {
        const auto reply = tool.answer(*request, input);
        (reply.status == 0 ? std::cout : std::cerr) << reply.output << std::flush;
        return reply.status;
    } catch (const std::exception& failure) { return refuse("failed: " + pftool::printable(failure.what())); }
}
