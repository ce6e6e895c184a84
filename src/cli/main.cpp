// salvorin-cli: the rescue and the disk imaging without a window.
#include <CLI/CLI.hpp>

#include <cctype>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <system_error>
#include <vector>

#include "cli/CliHost.h"
#include "cli/PhotoTools.h"
#include "platform/Console.h"
#include "recovery/carving/CarvingScan.h"
#include "recovery/imaging/DiskImaging.h"
#include "recovery/text/DriveLines.h"
#include "recovery/reading/DriveSources.h"
#include "recovery/text/Messages.h"
#include "recovery/kinds/Signatures.h"
#include "recovery/kinds/KindTable.h"
#include "recovery/RescueSettings.h"

namespace {

using salvorin::cli::ImageOptions;
using salvorin::cli::RescueOptions;
using salvorin::cli::SourceOptions;
using salvorin::recovery::OperationStatus;
using salvorin::recovery::FileClass;
using salvorin::recovery::TReadDATA;

constexpr int kExitFinished = 0;
constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSomeUnreadable = 3;
// A shell reports death by a signal as 128 plus its number, and these two follow suit: SIGINT is
// 2, so 130; SIGTERM is 15, so 143.
constexpr int kExitCancelled = 130;
constexpr int kExitTerminated = 143;
// Shown under the help of rescue and image; its numbers are typed out, so a change to the
// constants above has to be made here too.
constexpr const char* kExitStatusHelp =
    "Exit status: 0 finished, 1 error, 2 usage error, 3 finished with unreadable sectors read as "
    "zeros, 130 cancelled by Ctrl-C (SIGINT), 143 stopped by SIGTERM. A cancelled or stopped run "
    "keeps every file written so far, closed.";

// Where an operation reads from, as the command line names it, and how.
struct SourceChoice {
  std::string image;
  // -1 stands for "not given", since 0 is a valid drive number.
  int physical = -1;
  std::string volume;
  bool skipUnreadable = false;
  std::string mapFile;
};

// A CLI11 check: an empty result accepts the value, any other text is the complaint shown to the
// user. The cast is needed because isalpha is undefined for negative values, which the bytes of a
// non-ASCII letter have where char is signed.
std::string OneLetter(const std::string& letter) {
  return letter.size() == 1 && std::isalpha(static_cast<unsigned char>(letter[0]))
             ? std::string()
             : "must be one letter, A to Z";
}

// An empty name (an unset shell variable) would stand for no file, or for the current folder.
std::string NotEmpty(const std::string& value) {
  return value.empty() ? "must not be empty" : std::string();
}

// Uses the same ChooseKinds as main does after parsing, so that a bad list is a usage error before
// any drive is touched.
std::string KindList(const std::string& list) {
  return salvorin::recovery::ChooseKinds(list).Why().Text();
}

// The empty case is caught first to point the user at --no-custom instead of a complaint about hex
// digits.
std::string HexSignature(const std::string& hex) {
  return hex.empty() ? "must not be empty; --no-custom turns the custom signature off"
                     : salvorin::recovery::HexSignatureFault(hex);
}

void AddDriveOptions(CLI::Option_group& source, SourceChoice& choice) {
  source.add_option("--physical", choice.physical, "Physical drive number")
      ->check(CLI::Range(0, 254));
  source.add_option("--volume", choice.volume, "Drive letter of a volume")->check(OneLetter);
  // Exactly one option of the whole group must be given. For a rescue that takes in --image, which
  // AddRescueOptions puts in the group beforehand.
  source.require_option(1);
}

// The drive as the window's lists would hand it over: the text before the first ":".
SourceOptions TakeSource(const SourceChoice& choice) {
  // Parsing lets exactly one source through and refuses an empty image name, so whatever passes
  // neither this test nor the next is a volume.
  if (!choice.image.empty())
    return {TReadDATA::rdFile, choice.image, choice.skipUnreadable, choice.mapFile};
  // "--physical 2" becomes "2:" and, below, "--volume E" becomes "E:"; the colon ends the drive's
  // name as it does in a line of the lists.
  if (choice.physical >= 0)
    return {TReadDATA::rdHardDisk, std::to_string(choice.physical) + ":", choice.skipUnreadable,
            choice.mapFile};
  return {TReadDATA::rdLogicDisk, choice.volume + ":", choice.skipUnreadable, choice.mapFile};
}

void AddReadingOptions(CLI::App& command, SourceChoice& choice) {
  command.add_flag("--skip-unreadable", choice.skipUnreadable,
                   "Read unreadable sectors as zeros and go on past them");
  // An empty map name means "no map" to the hosts, so an explicit empty one is refused rather than
  // quietly dropping the map.
  command.add_option("--map", choice.mapFile,
                     "Keep a map of what was read in FILE (GNU ddrescue's mapfile format)")
      ->check(NotEmpty);
}

// CLI11 keeps references to the variables bound here and writes to them during the parse, so
// `choice`, `options` and `noCustom` must outlive this call; main holds them.
void AddRescueOptions(CLI::App& rescue, SourceChoice& choice, RescueOptions& options,
                      bool& noCustom) {
  CLI::Option_group* source = rescue.add_option_group("source", "What to read: exactly one of");
  source->add_option("--image", choice.image, "Raw image file")->check(NotEmpty);
  AddDriveOptions(*source, choice);
  rescue.add_option("--out", options.outputFolder, "Folder for the rescued files (created if missing)")
      ->required()->check(NotEmpty);
  // The three budgets differ only in name, variable and limits. `value` is bound by reference, so
  // each must be a field of `options`, not a copy.
  const auto budget = [&rescue](const char* name, std::int32_t& value, const std::string& what,
                                const salvorin::recovery::BudgetSetting& setting) {
    // The default shown in the help is the value the field holds at this moment, so the options
    // must still have their initial settings when this runs.
    rescue.add_option(name, value, what + " budget in units of " +
                                       std::to_string(salvorin::recovery::kSectorsPerBudgetUnit) +
                                       " sectors")
        ->check(CLI::Range(setting.least, setting.most))->capture_default_str();
  };
  budget("--jpeg", options.jpegBudget, "JPEG", salvorin::recovery::kJpegBudget);
  budget("--avi", options.aviBudget, "AVI", salvorin::recovery::kAviBudget);
  budget("--custom-budget", options.customBudget, "Custom-signature",
         salvorin::recovery::kCustomBudget);
  rescue.add_option("--signature", options.signatureHex, "Custom signature in hex digits")
      ->capture_default_str()->check(HexSignature);
  rescue.add_option("--ext", options.extension, "Extension of custom files, dot included")
      ->capture_default_str()->check(NotEmpty)->check(salvorin::recovery::CustomExtensionFault);
  // Kept apart from the options because they hold the opposite, customOn; main turns it round
  // after the parse.
  rescue.add_flag("--no-custom", noCustom, "Do not look for the custom signature");
  rescue.add_flag("--whole-files", options.wholeFiles,
                  "End photos and clips where their structure ends, not at the next hit");
  rescue.add_flag("--names", options.originalNames,
                  "Name rescued files and date them as the card's directories, or their own "
                  "bytes, still tell: 17 IMG_0042.JPG");
  rescue.add_option("--kinds", options.kinds,
                    "Kinds of files to look for, comma-separated (see the kinds command), or all")
      ->capture_default_str()->check(KindList);
  rescue.add_flag("--check", options.check,
                  "Decode every rescued file and tell whole ones from damaged ones");
  rescue.add_option("--report", options.reportFile, "Write a DFXML report of the rescue to FILE")
      ->check(NotEmpty);
  AddReadingOptions(rescue, choice);
}

// There is no --image here, so `choice.image` stays empty and TakeSource gives a drive or a
// volume.
void AddImageOptions(CLI::App& image, SourceChoice& choice, ImageOptions& options) {
  AddDriveOptions(*image.add_option_group("source", "What to copy: exactly one of"), choice);
  image.add_option("--to", options.imageFile, "Image file to write")->required()->check(NotEmpty);
  AddReadingOptions(image, choice);
  // Matters only together with --map, which is where an earlier run's unreadable sectors are
  // recorded.
  image.add_flag("--retry-bad", options.retryUnreadable,
                 "When taking up an earlier run from its map, try its unreadable sectors again");
}

// Names are UTF-8 on every system; a path made from a plain string would read them in the ANSI code
// page on Windows.
std::filesystem::path PathOf(const std::string& utf8) {
  // A path built from char8_t text is read as UTF-8 whatever the system's code page.
  return std::u8string(utf8.begin(), utf8.end());
}

bool MakeOutputFolder(const std::string& folder) {
  std::error_code error;
  // The return value is of no use here, as it is false for a folder that already exists; the error
  // and the test below decide.
  std::filesystem::create_directories(PathOf(folder), error);
  if (!error && std::filesystem::is_directory(PathOf(folder), error)) return true;
  // When the name belongs to something other than a folder there may be no system error to quote,
  // hence the fallback text.
  std::cerr << salvorin::recovery::messages::ErrorCreateOutputFolder(
                   folder, error ? error.message() : "it is not a folder")
            << std::endl;
  return false;
}

// Unreadable sectors count only for a finished run: with 5 of them it gives 3, with none 0. A
// cancelled run gives 130 or 143 however many there were, and any other status gives 1.
int ExitStatus(OperationStatus status, const salvorin::recovery::UnreadableSectors& unreadable) {
  switch (status) {
    case OperationStatus::Finished:
      return unreadable.count > 0 ? kExitSomeUnreadable : kExitFinished;
    case OperationStatus::Cancelled:
      return salvorin::cli::StoppedBySigterm() ? kExitTerminated : kExitCancelled;
    default: return kExitError;
  }
}

void PrintList(const char* heading, const salvorin::recovery::DriveList& list) {
  std::cout << heading << std::endl;
  for (const std::string& line : list.lines) std::cout << line << std::endl;
  if (list.lines.empty()) std::cout << "(none)" << std::endl;
  // Lines found before the failure are still printed; the error goes to standard error, leaving
  // the list on standard output undisturbed.
  if (list.readError) std::cerr << salvorin::recovery::messages::kErrorReadDisk << std::endl;
}

int Drives() {
  const std::string separator = salvorin::cli::LocaleThousandsSeparator();
  const auto physical = salvorin::recovery::ListPhysicalDrives(separator);
  const auto logical = salvorin::recovery::ListLogicalDrives(separator);
  PrintList("Physical drives:", physical);
  PrintList("Drive letters:", logical);
  // Both lists have been printed by now, so a failure in one does not hide the other, but it still
  // makes the status 1.
  return physical.readError || logical.readError ? kExitError : kExitFinished;
}

int Rescue(RescueOptions options, const std::string& commandLine) {
  // Asked before the folder is made, so that a refused rescue leaves nothing on the source.
  if (salvorin::recovery::IsOnSourceDrive(options.from.kind,
                                          salvorin::recovery::DriveNameOfLine(options.from.source),
                                          options.outputFolder)) {
    std::cerr << salvorin::recovery::messages::kOutputOnSourceDrive << std::endl;
    return kExitError;
  }
  if (!MakeOutputFolder(options.outputFolder)) return kExitError;
  // Copied because `options` is moved into the host below, while the summary line still needs the
  // extension. The follower takes its fields before that move for the same reason.
  const std::string extension = options.extension;
  salvorin::cli::RescueFollower follower(
      {options.check, options.reportFile, options.from.source, commandLine});
  // Installed before the scan starts, so that Ctrl-C during it raises the flag the host hands out
  // as CancelFlag.
  salvorin::cli::InstallStopHandlers();
  int rebuiltPhotos = 0;
  int rebuiltClips = 0;
  int repairedClips = 0;
  int unrepairedClips = 0;
  // Called through the host's FileClosed. The counters and the follower are captured by reference,
  // so they must outlive the host, which being declared after them they do.
  salvorin::cli::CliScanHost host(std::move(options), [&](const auto& file) {
    // Only a file put together from pieces counts as rebuilt, and one that is not a clip counts as
    // a photo.
    if (!file.pieces.empty())
      ++(file.fileClass == FileClass::Clip ? rebuiltClips : rebuiltPhotos);
    // A clip whose index was taken from elsewhere is repaired, one still lacking it is not; a file
    // with neither mark adds to neither count. The same clip can also count as rebuilt above.
    repairedClips += file.indexFrom.empty() ? 0 : 1;
    unrepairedClips += file.indexMissing ? 1 : 0;
    follower.FileClosed(file);
  });
  const auto outcome = salvorin::recovery::RunCarvingScan(host);
  // The line's first three counts stand whatever was chosen; the other kinds follow when started.
  std::cout << "Files started: " << outcome.Started("jpeg") << " jpg, " << outcome.Started("avi")
            << " avi, " << outcome.Started("custom") << " custom (" << extension << ")";
  // The three kinds already printed are skipped. With 3 jpeg, 1 custom and 2 of a kind "png" the
  // line reads "3 jpg, 0 avi, 1 custom (.dat), 2 png", given the extension ".dat".
  for (const auto& [kind, count] : outcome.filesStarted)
    if (kind != "jpeg" && kind != "avi" && kind != "custom") std::cout << ", " << count << " " << kind;
  std::cout << std::endl;
  if (rebuiltPhotos + rebuiltClips > 0)
    std::cout << salvorin::recovery::messages::RebuiltFromPieces(rebuiltPhotos, rebuiltClips)
              << std::endl;
  if (repairedClips + unrepairedClips > 0)
    std::cout << salvorin::recovery::messages::ClipsWithoutIndex(repairedClips, unrepairedClips)
              << std::endl;
  // Finish stands first in the condition so that it runs for cancelled and failed scans too, and
  // their files still get a summary and report. Its failure outranks statuses 0 and 3 but does not
  // mask 130 or 143.
  if (!follower.Finish(std::cout, std::cerr) && outcome.status == OperationStatus::Finished)
    return kExitError;
  return ExitStatus(outcome.status, outcome.unreadable);
}

// As a POSIX shell takes it back: an argument with anything but plain characters in single quotes.
std::string ShellQuoted(const std::string& argument) {
  constexpr std::string_view kPlain =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_@%+=:,./-";
  // An empty argument must not go out bare, as it would vanish from the line; it falls through and
  // becomes ''.
  if (!argument.empty() && argument.find_first_not_of(kPlain) == std::string::npos) return argument;
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so each quote closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (const char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The report's record of the run, which a name with blanks or quotes must not make ambiguous.
std::string CommandLineOf(const std::vector<std::string>& arguments) {
  std::string line;
  // ShellQuoted never returns an empty text, so the line is empty only before the first argument
  // and gets no leading blank.
  for (const std::string& argument : arguments)
    line += (line.empty() ? "" : " ") + ShellQuoted(argument);
  return line;
}

// One line per kind: its name, its class and the extensions its files get.
int Kinds() {
  for (const salvorin::recovery::Kind* kind : salvorin::recovery::KnownKinds())
    std::cout << kind->Name() << "\t" << salvorin::recovery::ClassName(kind->Class()) << "\t"
              << kind->Extensions() << "\t" << kind->Description() << "\n";
  // Written by hand in the same four tab-separated columns, since the extension and signature of
  // custom files come from the options.
  std::cout << "custom\tother\t--ext\tfiles with the custom signature (--signature)" << std::endl;
  return kExitFinished;
}

int Image(ImageOptions options) {
  salvorin::cli::InstallStopHandlers();
  salvorin::cli::CliImageHost host(std::move(options));
  const auto outcome = salvorin::recovery::RunDiskImaging(host);
  // Printed whatever the outcome, so a cancelled copy also tells how far it got.
  std::cout << "Bytes copied: " << outcome.bytesCopied << std::endl;
  return ExitStatus(outcome.status, outcome.unreadable);
}

}  // namespace

// Parses the whole command line before doing any work, then runs the one command chosen. Options
// are written into the variables below during the parse; the source and the custom switch are
// converted afterwards, as they depend on several options together.
int main(int argc, char** argv) {
  CLI::App app{"Salvorin: rescues photos, clips and other files from cards, disks and raw images"};
  app.set_version_flag("--version", std::string("salvorin-cli ") + SALVORIN_VERSION);
  app.require_subcommand(1);
  // A flag is its name alone: "--check=no" would be read as no check at all.
  app.option_defaults()->disable_flag_override();
  // Bound to both rescue and image; as exactly one command is accepted, the two cannot mix their
  // sources.
  SourceChoice choice;
  RescueOptions rescueOptions;
  ImageOptions imageOptions;
  bool noCustom = false;
  // A subcommand copies the app's option defaults when it is created, so the defaults above must
  // be set before this.
  CLI::App* drives = app.add_subcommand("drives", "List the physical drives and drive letters");
  CLI::App* rescue = app.add_subcommand("rescue", "Carve files out of a drive or a raw image");
  CLI::App* image = app.add_subcommand("image", "Copy a whole drive into a raw image file");
  CLI::App* check = app.add_subcommand("check", "Tell whole files from damaged ones in a folder");
  CLI::App* kinds = app.add_subcommand("kinds", "List the kinds of files a rescue can look for");
  std::string checkFolder;
  check->add_option("DIR", checkFolder, "Folder of rescued files")->required()->check(NotEmpty);
  AddRescueOptions(*rescue, choice, rescueOptions, noCustom);
  AddImageOptions(*image, choice, imageOptions);
  for (CLI::App* operation : {rescue, image}) operation->footer(kExitStatusHelp);
  const std::vector<std::string> arguments = salvorin::platform::CommandLineArguments(argc, argv);
  // These point into the strings of `arguments`, which must stay unchanged and alive through the
  // parse.
  std::vector<const char*> pointers;
  for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
  // CLI::Success derives from CLI::ParseError, so it has to be caught first, or --help would end
  // as a usage error.
  try {
    app.parse(static_cast<int>(pointers.size()), pointers.data());
  } catch (const CLI::Success& e) {
    // --help, --help-all and --version: the text asked for, on standard output.
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    // Prints the complaint; the library's own error code is dropped in favour of the documented 2.
    app.exit(e);
    return kExitUsage;
  }
  if (drives->parsed()) return Drives();
  if (kinds->parsed()) return Kinds();
  if (check->parsed()) return salvorin::cli::CheckFolder(checkFolder, std::cout, std::cerr);
  if (image->parsed()) {
    imageOptions.from = TakeSource(choice);
    return Image(std::move(imageOptions));
  }
  // The other four commands have returned, so this is a rescue.
  rescueOptions.from = TakeSource(choice);
  rescueOptions.customOn = !noCustom;
  // The list has already passed its check, but it may choose no kind. That is enough while the
  // custom signature is on; with --no-custom there would be nothing to find.
  const auto chosen = salvorin::recovery::ChooseKinds(rescueOptions.kinds);
  if (noCustom && !chosen.Failed() && chosen.Value().empty()) {
    std::cerr << salvorin::recovery::messages::kNothingToLookFor << std::endl;
    return kExitUsage;
  }
  return Rescue(std::move(rescueOptions), CommandLineOf(arguments));
}
