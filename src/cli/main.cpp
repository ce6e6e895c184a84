// salvorin-cli: the rescue without a window.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <system_error>

#include "cli/CliHost.h"
#include "recovery/CarvingScan.h"

namespace {

using salvorin::cli::RescueOptions;
using salvorin::recovery::ScanOutcome;

// Exit status: 0 finished, 1 error, 2 usage, 130 cancelled.
constexpr int kExitFinished = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

void AddRescueOptions(CLI::App& rescue, RescueOptions& options, bool& noCustom) {
  rescue.add_option("--image", options.source, "Raw image file to scan")->required();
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
  CLI::App app{"Salvorin: rescues photos, clips and other files from a raw card image"};
  app.require_subcommand(1);
  RescueOptions options;
  bool noCustom = false;
  CLI::App* rescue = app.add_subcommand("rescue", "Carve files out of a raw image");
  AddRescueOptions(*rescue, options, noCustom);
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }
  options.customOn = !noCustom;
  return Rescue(std::move(options));
}
