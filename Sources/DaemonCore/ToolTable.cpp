#include "DaemonCore/ToolTable.h"

#include "DaemonCore/PfctlPacketFilter.h"

#include <array>
#include <utility>

namespace mirelund::daemon {

namespace {

struct StandIn {
    std::string_view named;
    std::string_view program;
};

constexpr std::array kStandIns{
    StandIn{PfctlPacketFilter::tool, "mirelund-pf"},
};

} // namespace

ToolTable::ToolTable(std::filesystem::path programFolder) : programFolder_(std::move(programFolder)) {}

std::string ToolTable::executable(std::string_view named) const {
    for (const auto& standIn : kStandIns)
        if (standIn.named == named) return (programFolder_ / standIn.program).string();
    return std::string(named);
}

BoundedProcess::Runner ToolTable::runner(BoundedProcess::Runner run) const {
    // The runner holds its own copy of the table, so it can outlive this object. The invocation is
    // copied because the one received is const.
    return [table = *this, run = std::move(run)](const BoundedProcess::Invocation& invocation) {
        auto translated = invocation;
        translated.executable = table.executable(invocation.executable);
        return run(translated);
    };
}

} // namespace mirelund::daemon
