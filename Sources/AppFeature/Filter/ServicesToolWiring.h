#pragma once

// What the filter's clients need to run this bundle's services tool and to follow the files it writes.

#include "Platform/Dependencies/DependencyValues.h"
#include "Platform/Log/Logger.h"
#include "Platform/Paths/SystemPaths.h"
#include "Platform/Runtime/SerialQueue.h"

#include <filesystem>
#include <memory>

namespace mirelund::app {

struct ServicesToolWiring {
    std::filesystem::path contents;
    platform::SystemRoot root;
    platform::Logger log;
    platform::SerialQueue* mainQueue = nullptr;
    std::shared_ptr<platform::LogSink> logSink;

    // The running application's bundle and system root, logging as the filter's installer.
    [[nodiscard]] static std::shared_ptr<const ServicesToolWiring> live(const platform::DependencyValues& values);
};

} // namespace mirelund::app
