// The coverage callbacks that GCC emits and libFuzzer's runtime does not take: each traced basic block bumps an
// 8-bit counter picked by its address, and the counters are handed to libFuzzer as one module's. Two blocks may
// share a counter; the fuzzer then sees a little less, never something false. Compiled without sanitizers or
// coverage, since it runs inside every traced block.

#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);

namespace {

constexpr std::size_t kCounters = std::size_t{1} << 16;
alignas(4096) std::uint8_t counters[kCounters];

[[gnu::constructor]] void handCountersToTheFuzzer() {
    __sanitizer_cov_8bit_counters_init(counters, counters + kCounters);
}

} // namespace

extern "C" {

void __sanitizer_cov_trace_pc() {
    auto address = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    address ^= address >> 16;
    ++counters[address & (kCounters - 1)];
}

// Comparisons of floating-point numbers teach the fuzzer nothing it uses.
void __sanitizer_cov_trace_cmpf(float, float) {}
void __sanitizer_cov_trace_cmpd(double, double) {}

} // extern "C"
