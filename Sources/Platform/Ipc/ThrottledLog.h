#pragma once

#include "Platform/Log/Logger.h"
#include "Platform/Runtime/SerialQueue.h"

#include <cstddef>
#include <memory>
#include <string_view>

namespace mirelund::platform {

// Error lines that another process can cause at will, kept from flooding the log: of the lines that come
// within one interval (from the first of them on), the first `lines` are written and the rest only counted,
// and when the interval ends one line says how many were left out. Any thread may log. The interval is timed
// on `queue`, which must outlive this object unless `stop()` is called before it goes.
class ThrottledLog {
public:
    ThrottledLog(Logger log, SerialQueue& queue, std::size_t lines, Duration interval);
    ~ThrottledLog();
    ThrottledLog(const ThrottledLog&) = delete;
    ThrottledLog& operator=(const ThrottledLog&) = delete;

    void error(std::string_view line);
    // Lets go of the queue. Lines are still counted against the interval under way, which then never ends:
    // what is left out from here on is not told of.
    void stop();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace mirelund::platform
