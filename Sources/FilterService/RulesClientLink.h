#pragma once

#include "MirelundCore/FilterReport.h"

namespace mirelund::filter {

// What the provider needs of its rules client: start it, stop it, hand it reports to send. Each returns at once
// and may be called from any thread.
class RulesClientLink {
public:
    virtual ~RulesClientLink() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void report(FilterReport report) = 0;
};

} // namespace mirelund::filter
