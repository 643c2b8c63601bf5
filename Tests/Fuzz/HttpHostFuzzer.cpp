// First bytes of HTTP requests. A host found must be a host name, and more bytes must never lose or change it.

#include "Platform/NetFilter/HostnameSyntax.h"
#include "Platform/NetFilter/HttpHost.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mirelund::platform;
    const std::span bytes(reinterpret_cast<const std::byte*>(data), size);
    const auto whole = hostOfHttpRequest(bytes);
    if (whole && !isHostname(*whole)) std::abort();
    if (!whole && *whole.error().where == '\0') std::abort();
    const auto half = hostOfHttpRequest(bytes.first(size / 2));
    if (half && (!whole || *half != *whole)) std::abort();
    return 0;
}
