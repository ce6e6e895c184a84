// salvorin-cli: the rescue without a window.
#include <CLI/CLI.hpp>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/CliHost.h"
#include "recovery/CarvingScan.h"
#include "recovery/DriveLines.h"
#include "recovery/Messages.h"

namespace {

using salvorin::cli::RescueOptions;
using salvorin::recovery::ScanOutcome;

// Exit status: 0 finished, 1 error, 2 usage, 130 cancelled.
constexpr int kExitFinished = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

// Where the rescue reads from, as the command line names it.
struct SourceChoice {
  std::string image;
  int physical = -1;
  std::string volume;
};

void AddSourceOptions(CLI::App& command, SourceChoice& choice) {
  CLI::Option_group* source = command.add_option_group("source", "What to read: exactly one of");
  source->add_option("--image", choice.image, "Raw image file");
  source->add_option("--physical", choice.physical, "Physical drive number")
      ->check(CLI::Range(0, 254));
  source->add_option("--volume", choice.volume, "Drive letter of a volume")
      ->check([](const std::string& letter) {
        return letter.size() == 1 && std::isalpha(static_cast<unsigned char>(letter[0]))
                   ? std::string()
                   : "must be one letter, A to Z";
      });
  source->require_option(1);
}

// The drive as the window's lists would hand it over: the text before the first ":".
void TakeSource(const SourceChoice& choice, RescueOptions& options) {
  if (!choice.image.empty()) {
    options.kind = salvorin::recovery::TReadDATA::rdFile;
    options.source = choice.image;
  } else if (choice.physical >= 0) {
    options.kind = salvorin::recovery::TReadDATA::rdHardDisk;
    options.source = std::to_string(choice.physical) + ":";
  } else {
    options.kind = salvorin::recovery::TReadDATA::rdLogicDisk;
    options.source = choice.volume + ":";
  }
}

void AddRescueOptions(CLI::App& rescue, RescueOptions& options, bool& noCustom) {
  rescue.add_option("--out", options.outputFolder, "Folder for the rescued files (created if missing)")
      ->required();
  rescue.add_option("--jpeg", options.jpegBudget, "JPEG budget in units of 2000 sectors")
      ->check(CLI::Range(1, 30))->capture_default_str();
  rescue.add_option("--avi", options.aviBudget, "AVI budget in units of 2000 sectors")
      ->check(CLI::Range(1, 1000))->capture_default_str();
  rescue.add_option("--custom-budget", options.customBudget,
                    "Custom-signature budget in units of 2000 sectors")
      ->check(CLI::Range(1, 1000))->capture_default_str();
  rescue.add_option("--signature", options.signatureHex, "Custom signature in hex digits")
      ->capture_default_str();
  rescue.add_option("--ext", options.extension, "Extension of custom files, dot included")
      ->capture_default_str();
  rescue.add_flag("--no-custom", noCustom, "Do not look for the custom signature");
}

bool MakeOutputFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (!error && std::filesystem::is_directory(folder, error)) return true;
  std::cerr << "Error create output folder " << folder << ": "
            << (error ? error.message() : "it is not a folder") << std::endl;
  return false;
}

int ExitStatus(const ScanOutcome& outcome) {
  switch (outcome.status) {
    case ScanOutcome::Status::Finished: return kExitFinished;
    case ScanOutcome::Status::Cancelled: return kExitCancelled;
    default: return kExitError;
  }
}

void PrintList(const char* heading, const salvorin::recovery::DriveList& list) {
  std::cout << heading << std::endl;
  for (const std::string& line : list.lines) std::cout << line << std::endl;
  if (list.lines.empty()) std::cout << "(none)" << std::endl;
  if (list.readError) std::cerr << salvorin::recovery::messages::kErrorReadDisk << std::endl;
}

int Drives() {
  const std::string separator = salvorin::cli::LocaleThousandsSeparator();
  const auto physical = salvorin::recovery::ListPhysicalDrives(separator);
  const auto logical = salvorin::recovery::ListLogicalDrives(separator);
  PrintList("Physical drives:", physical);
  PrintList("Drive letters:", logical);
  return physical.readError || logical.readError ? kExitError : kExitFinished;
}

int Rescue(RescueOptions options) {
  if (!MakeOutputFolder(options.outputFolder)) return kExitError;
  const std::string extension = options.extension;
  salvorin::cli::InstallInterruptHandler();
  salvorin::cli::CliScanHost host(std::move(options));
  const ScanOutcome outcome = salvorin::recovery::RunCarvingScan(host);
  std::cout << "Files started: " << outcome.jpegFiles << " jpg, " << outcome.aviFiles << " avi, "
            << outcome.customFiles << " custom (" << extension << ")" << std::endl;
  return ExitStatus(outcome);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Salvorin: rescues photos, clips and other files from cards, disks and raw images"};
  app.require_subcommand(1);
  RescueOptions options;
  SourceChoice source;
  bool noCustom = false;
  CLI::App* drives = app.add_subcommand("drives", "List the physical drives and drive letters");
  CLI::App* rescue = app.add_subcommand("rescue", "Carve files out of a drive or a raw image");
  AddSourceOptions(*rescue, source);
  AddRescueOptions(*rescue, options, noCustom);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  if (drives->parsed()) return Drives();
  options.customOn = !noCustom;
  TakeSource(source, options);
  return Rescue(std::move(options));
}
