#!/usr/bin/env bash
# Installs what the build, the tests and the benchmarks need on Debian 12.
# Run as root; a second run with everything present does nothing.
set -euo pipefail

readonly PACKAGES=(
  # build, with a compiler cache that later builds of any clone share
  build-essential g++ cmake make ninja-build pkg-config ccache
  libgtest-dev googletest libbenchmark-dev zlib1g-dev
  qt6-base-dev libcli11-dev libblkid-dev
  # checking rescued files and writing the report: JPEG, the report and the digests; then the
  # optional decoders of HEIF/AVIF, RAW, clips (and the scaler of their thumbnails), PNG, GIF and
  # TIFF
  libturbojpeg0-dev libpugixml-dev libssl-dev
  libheif-dev libraw-dev libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libpng-dev
  libgif-dev libtiff-dev
  # the dialogs' tests draw text on the offscreen platform
  fonts-dejavu-core
  # the Windows cross-build: mingw-w64 with POSIX threads, and file to check its .exe
  g++-mingw-w64-x86-64-posix file
  # the sanitizers and fuzzing: clang with libFuzzer and the sanitizers' runtimes, and its linker,
  # which links the instrumented programs in a third of the time
  clang libclang-rt-14-dev lld
  # running it: Wine, and the GoogleTest sources built for it (googletest, above)
  wine64
  # fixtures: card images, photos, clips, loop devices
  dosfstools mtools ntfs-3g util-linux libjpeg-turbo-progs ffmpeg python3 xxd
  # exFAT cards, made and written as a camera would
  exfatprogs exfat-fuse
  # HEIC and AVIF pictures of today's phones and cameras
  libheif-examples
  # the Debian package: its dependencies (dpkg-shlibdeps), its checks, and pkexec, which the
  # launcher asks for the rights to read drives
  dpkg-dev lintian desktop-file-utils appstream man-db pkexec
  # failing devices: a FUSE file system of our own behind losetup, ddrescue as the peer
  fuse3 python3-fusepy gddrescue
  # the test that no source is opened for writing traces the opens
  strace
  # an ext4 file system for the tests of output on the drive being read
  e2fsprogs
  # the window program on a real X server, driven and photographed
  xvfb xauth xdotool imagemagick
  # benchmarks and the large-image test: peers and peak-memory timing
  foremost scalpel testdisk time
)

die() { echo "setup: $*" >&2; exit 1; }

missing_packages() {
  local pkg status
  for pkg in "${PACKAGES[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ $status == "install ok installed" ]] || echo "$pkg"
  done
}

main() {
  (( EUID == 0 )) || die "must run as root"
  command -v apt-get >/dev/null || die "apt-get not found; this script targets Debian 12"
  local -a missing
  mapfile -t missing < <(missing_packages)
  if (( ${#missing[@]} == 0 )); then
    echo "setup: all ${#PACKAGES[@]} packages already installed"
    return
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update || die "apt-get update failed"
  apt-get install -y --no-install-recommends "${missing[@]}" || die "apt-get install failed"
}

main "$@"
