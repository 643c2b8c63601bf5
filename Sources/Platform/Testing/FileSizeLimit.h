#pragma once

#include <sys/resource.h>

namespace mirelund::platform::testing {

// Makes every write past `bytes` into any file fail with EFBIG while it lives: a way to make a write fail that
// holds even for root, whom permissions do not stop.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes);
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit();

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = nullptr;
};

} // namespace mirelund::platform::testing
