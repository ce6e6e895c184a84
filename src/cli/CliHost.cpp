#include "cli/CliHost.h"

#include <atomic>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "platform/Console.h"
#include "recovery/NumberFormat.h"

namespace salvorin::cli {
namespace {

std::atomic<bool> cancelRequested{false};

extern "C" void OnInterrupt(int) { cancelRequested.store(true, std::memory_order_relaxed); }

// Redrawing more often than this only costs time.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

std::string Throughput(std::int64_t bytes, double seconds) {
  if (seconds <= 0) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB/s", static_cast<double>(bytes) / seconds / 1e6);
  return text;
}

}  // namespace

std::string LocaleThousandsSeparator() {
  std::setlocale(LC_NUMERIC, "");
  const char* separator = std::localeconv()->thousands_sep;
  std::string result = separator && *separator ? separator : ",";
  std::setlocale(LC_NUMERIC, "C");
  return result;
}

void InstallInterruptHandler() { std::signal(SIGINT, OnInterrupt); }

CliScanHost::CliScanHost(RescueOptions options)
    : options_(std::move(options)),
      showProgress_(platform::StandardErrorIsTerminal()),
      separator_(LocaleThousandsSeparator()) {}

void CliScanHost::SetAnimation(bool running) {
  if (running) {
    started_ = std::chrono::steady_clock::now();
    DrawProgress(true);
  } else {
    ClearProgress();
  }
}

void CliScanHost::MessageShowText_Error(const std::string& sMsg, const std::string&) {
  ClearProgress();
  std::cerr << sMsg << std::endl;
}

void CliScanHost::MessageShowText_Ok(const std::string& sMsg, const std::string&) {
  ClearProgress();
  std::cout << sMsg << std::endl;
}

void CliScanHost::ProcessMessages() { DrawProgress(false); }

bool CliScanHost::CancelRequested() { return cancelRequested.load(std::memory_order_relaxed); }

void CliScanHost::ClearCancel() { cancelRequested.store(false, std::memory_order_relaxed); }

void CliScanHost::DrawProgress(bool force) {
  if (!showProgress_ || !busy_) return;
  const auto now = std::chrono::steady_clock::now();
  if (!force && now - lastDrawn_ < kRedrawInterval) return;
  lastDrawn_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  const std::string done = recovery::FormatNumber(bytesDone_, separator_);
  const std::string size = recovery::FormatNumber(sourceSize_, separator_);
  std::cerr << "\r\033[K" << percent_ << "%  " << (done.empty() ? "0" : done) << " of "
            << (size.empty() ? "0" : size) << " bytes  " << filesStarted_ << " files  "
            << Throughput(bytesDone_, seconds) << std::flush;
  progressShown_ = true;
}

void CliScanHost::ClearProgress() {
  if (!progressShown_) return;
  std::cerr << "\r\033[K" << std::flush;
  progressShown_ = false;
}

}  // namespace salvorin::cli
