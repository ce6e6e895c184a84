// Reads a card image's directories the way the scan feeds them, a piece at a time from byte 0,
// and tells how long it took and how much memory the reader held at most.
//
//   bench_directories IMAGE [PIECE_BYTES]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "recovery/volumes/DirectoryReader.h"

namespace dirs = salvorin::recovery::volumes;

namespace {

// The kernel's high-water mark, which Linux gives in KiB. It never falls, so the difference of two
// calls tells how far the peak rose between them, not what is in use now.
long PeakResidentKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_directories IMAGE [PIECE_BYTES]\n");
    return 2;
  }
  const std::size_t piece = argc > 2 ? std::stoul(argv[2]) : std::size_t{1} << 20;
  std::ifstream image(argv[1], std::ios::binary);
  if (!image) {
    std::fprintf(stderr, "bench_directories: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<std::uint8_t> buffer(piece);
  const long residentBefore = PeakResidentKiB();
  const auto start = std::chrono::steady_clock::now();

  dirs::DirectoryReader reader;
  std::int64_t offset = 0;
  std::size_t heldMost = 0;
  // A short last piece makes read() fail, yet gcount() still tells how many bytes came, so that
  // piece is fed too. An image of 2.5 MiB read by 1 MiB gives pieces of 1, 1 and 0.5 MiB, then a
  // count of 0 ends the loop.
  while (image.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(piece)) ||
         image.gcount() > 0) {
    const auto count = static_cast<std::size_t>(image.gcount());
    // The offset is the piece's place in the image, and it grows by the bytes really read, so the
    // pieces join without gaps.
    reader.Feed(offset, std::span(buffer).first(count));
    offset += static_cast<std::int64_t>(count);
    heldMost = std::max(heldMost, reader.HeldBytes());
  }
  // Finish() comes before the clock is read, so its work is part of the time told.
  const dirs::DirectoryListing listing = reader.Finish();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  std::size_t live = 0, deleted = 0, lost = 0;
  // Each entry counts once, and lost goes before deleted: one marked as both adds to lost alone.
  for (const auto& entry : listing.Entries())
    (entry.lost ? lost : entry.deleted ? deleted : live) += 1;
  std::printf("read %.1f GiB in %.1f s (%.0f MiB/s)\n", offset / 1073741824.0, seconds,
              offset / 1048576.0 / seconds);
  std::printf("entries: %zu live, %zu deleted, %zu lost, in %zu volume(s)\n", live, deleted, lost,
              listing.Volumes().size());
  std::printf(
      "reader held at most %.2f MiB; the process grew by %.2f MiB at its peak (a piece of %.2f MiB "
      "included)\n",
      heldMost / 1048576.0, (PeakResidentKiB() - residentBefore) / 1024.0, piece / 1048576.0);
  return 0;
}
