// Throughput of the CRC-32 and CRC-64 string hashes against zlib's crc32 over one 64 MiB buffer of
// random bytes; prints each one's MB/s and its ratio to zlib's after the usual table.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "strstream/uCRC32.h"

namespace {

// 64 shifted left by 20 is 67,108,864 bytes, a multiple of 8. The fill loop in Buffer() needs
// that: it copies whole 8-byte words, so any other size would make the last copy run past the end.
constexpr std::size_t kBufferBytes = std::size_t{64} << 20;
// Has to equal the registered function's name, as that is the key ReportRuns stores its rate
// under. With a different name PrintRatios would find no zlib rate and print no ratios.
constexpr const char* kZlibName = "BM_ZlibCrc32";

// The first call fills the string and later calls return the same one, so the three benchmarks
// hash identical bytes. The fixed seed keeps those bytes the same from run to run.
const std::string& Buffer() {
  static const std::string buffer = [] {
    std::string bytes(kBufferBytes, '\0');
    std::mt19937_64 random(1);
    for (std::size_t i = 0; i < bytes.size(); i += sizeof(std::uint64_t)) {
      const std::uint64_t word = random();
      std::memcpy(bytes.data() + i, &word, sizeof word);
    }
    return bytes;
  }();
  return buffer;
}

// Makes the library work out the bytes_per_second counter that ReportRuns looks up. Ten
// iterations, for example, count as 671,088,640 bytes.
void CountBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kBufferBytes));
}

void BM_StrCrc32Hash32(benchmark::State& state) {
  std::uint32_t crc = 0, hash = 0;
  for (auto _ : state) {
    salvorin::strstream::StrCrc32Hash32(Buffer(), crc, hash);
    // Marks the results as used; otherwise the compiler could drop work whose outcome nobody
    // reads.
    benchmark::DoNotOptimize(crc);
    benchmark::DoNotOptimize(hash);
  }
  CountBytes(state);
}

void BM_StrCrc64Hash64(benchmark::State& state) {
  std::uint64_t crc = 0, hash = 0;
  for (auto _ : state) {
    salvorin::strstream::StrCrc64Hash64(Buffer(), crc, hash);
    benchmark::DoNotOptimize(crc);
    benchmark::DoNotOptimize(hash);
  }
  CountBytes(state);
}

void BM_ZlibCrc32(benchmark::State& state) {
  const auto* bytes = reinterpret_cast<const Bytef*>(Buffer().data());
  for (auto _ : state) {
    // The start value 0 begins a new checksum, and the buffer's size fits zlib's 32-bit length, so
    // one call covers all of it.
    uLong crc = crc32(0L, bytes, static_cast<uInt>(kBufferBytes));
    benchmark::DoNotOptimize(crc);
  }
  CountBytes(state);
}

BENCHMARK(BM_StrCrc32Hash32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrCrc64Hash64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCrc32)->Unit(benchmark::kMillisecond);

// The console table, then each benchmark's throughput in MB/s and as a ratio to zlib's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keeps the rate of measured runs only, leaving out failed ones and aggregates such as means.
  // With repetitions the last run of a name replaces the earlier ones.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.run_type == Run::RT_Iteration)
        bytesPerSecond_[run.run_name.function_name] = run.counters.at("bytes_per_second");
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatios() const {
    // A filter on the command line may leave zlib's benchmark out; the rates are then printed
    // without ratios. With zlib at 1e9 bytes per second, a rate of 2e9 prints as "2000 MB/s, 2.00
    // x zlib".
    const auto zlib = bytesPerSecond_.find(kZlibName);
    std::cout << std::fixed << std::setprecision(0);
    for (const auto& [name, rate] : bytesPerSecond_) {
      std::cout << name << ": " << rate / 1e6 << " MB/s";
      if (zlib != bytesPerSecond_.end())
        std::cout << std::setprecision(2) << ", " << rate / zlib->second << " x zlib"
                  << std::setprecision(0);
      std::cout << '\n';
    }
  }

 private:
  std::map<std::string, double> bytesPerSecond_;
};

}  // namespace

int main(int argc, char** argv) {
  salvorin::strstream::uCRC32_Initialization();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Has to follow the runs: zlib's benchmark is registered last, so its rate is not known while
  // the others report.
  reporter.PrintRatios();
  benchmark::Shutdown();
  return 0;
}
