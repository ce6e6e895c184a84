/*
 * Serves the operations on the command line: stop signals become a flag to poll, progress is one
 * redrawn line on standard error, and messages are printed as text. Draw shows nothing until Start
 * has been called, and both Stop and the message routines clear the line first. Outcomes go to
 * standard output, apart from errors and progress.
 */
#include "cli/CliHost.h"

#include <atomic>
#include <clocale>
#include <csignal>
#include <iostream>

#include "platform/Console.h"
#include "recovery/text/NumberFormat.h"

namespace salvorin::cli {
namespace {

std::atomic<bool> interruptRequested{false};
std::atomic<int> stopSignal{0};

// Only stores into atomics, since little else is allowed inside a signal handler.
extern "C" void OnStopSignal(int signal) {
  stopSignal.store(signal, std::memory_order_relaxed);
  interruptRequested.store(true, std::memory_order_relaxed);
}

// Redrawing more often than this only costs time.
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

std::string LocaleThousandsSeparator() {
  std::setlocale(LC_NUMERIC, "");
  const char* separator = std::localeconv()->thousands_sep;
  // Copied before the locale is set back, because that may overwrite the text localeconv points
  // to.
  std::string result = separator && *separator ? separator : ",";
  // The locale is process-wide, so leaving it changed would alter how C functions write and read
  // decimal points.
  std::setlocale(LC_NUMERIC, "C");
  return result;
}

void InstallStopHandlers() {
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
}

const std::atomic<bool>& InterruptFlag() { return interruptRequested; }

bool StoppedBySigterm() { return stopSignal.load(std::memory_order_relaxed) == SIGTERM; }

ProgressLine::ProgressLine()
    : enabled_(platform::StandardErrorIsTerminal()), separator_(LocaleThousandsSeparator()) {}

void ProgressLine::Start() {
  running_ = true;
  rate_ = recovery::RateMeter();
}

void ProgressLine::Stop() {
  running_ = false;
  Clear();
}

void ProgressLine::Draw(std::int64_t percent, std::int64_t bytesDone, std::int64_t sourceSize,
                        std::int32_t filesStarted, std::int64_t unreadable, bool force) {
  if (!enabled_ || !running_) return;
  const auto now = std::chrono::steady_clock::now();
  // A skipped redraw also takes no rate sample; force passes the interval but not the check above.
  if (!force && now - lastDrawn_ < kRedrawInterval) return;
  lastDrawn_ = now;
  rate_.Sample(bytesDone, now);
  const std::string done = recovery::FormatNumber(bytesDone, separator_);
  const std::string size = recovery::FormatNumber(sourceSize, separator_);
  // Returns to the line's start and erases it, so a shorter text leaves no remains.
  std::cerr << "\r\033[K" << percent << "%  " << (done.empty() ? "0" : done) << " of "
            << (size.empty() ? "0" : size) << " bytes  " << filesStarted << " files  "
            << recovery::RateText(rate_, sourceSize);
  if (unreadable > 0) std::cerr << "  " << unreadable << " unreadable";
  std::cerr << std::flush;
  shown_ = true;
}

void ProgressLine::Clear() {
  // With nothing drawn, no control codes reach a redirected standard error.
  if (!shown_) return;
  std::cerr << "\r\033[K" << std::flush;
  shown_ = false;
}

template <typename HostInterface>
void CliOperationHost<HostInterface>::MessageShowText_Error(const std::string& sMsg,
                                                            const std::string&) {
  progress_.Clear();
  std::cerr << sMsg << std::endl;
}

template <typename HostInterface>
void CliOperationHost<HostInterface>::MessageShowText_Ok(const std::string& sMsg,
                                                         const std::string&) {
  progress_.Clear();
  std::cout << sMsg << std::endl;
}

// The member bodies are in this source file, so each interface used elsewhere needs its
// instantiation here to link.
template class CliOperationHost<recovery::ScanHost>;
template class CliOperationHost<recovery::ImageHost>;

}  // namespace salvorin::cli
