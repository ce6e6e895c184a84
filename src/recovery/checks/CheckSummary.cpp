/*
 * Turns checked files into the text of a report: a line of counts for each class, then lines
 * naming the damaged and unreadable files, then one line of unchecked names for all classes
 * together. CheckSummary goes over the files once for each row of kClasses, sorting names into a
 * ClassTally, and only then builds text, because whether the photos' line appears depends on all
 * the tallies. Integrity's values serve as array indices, so its order and the arrays' size must
 * agree.
 */
#include "recovery/checks/CheckSummary.h"

#include <array>

namespace salvorin::recovery {
namespace {

struct ClassWords {
  FileClass fileClass;
  const char* title;           // of the counts' line
  const char* unreadable;      // the third count
  const char* damagedList;     // the lines naming files
  const char* unreadableList;
};

// The rows' order is the order of the output. Files of a class without a row here are left out of
// the summary, and CountsLine gives an empty string for it.
constexpr std::array<ClassWords, 4> kClasses{{
    {FileClass::Photo, "Photos", "not pictures", "Damaged", "Not pictures"},
    {FileClass::Raw, "RAW", "unreadable", "Damaged RAW", "Unreadable RAW"},
    {FileClass::Clip, "Clips", "unreadable", "Damaged clips", "Unreadable clips"},
    {FileClass::Sound, "Sounds", "unreadable", "Damaged sounds", "Unreadable sounds"},
}};

// The files of one class sorted by what the check found, each list in the order checked.
struct ClassTally {
  std::array<std::vector<std::string>, 4> names;  // indexed by Integrity

  const std::vector<std::string>& Of(Integrity integrity) const {
    return names[static_cast<std::size_t>(integrity)];
  }
  IntegrityCounts Counts() const {
    IntegrityCounts counts{};
    for (std::size_t i = 0; i < names.size(); ++i) counts[i] = names[i].size();
    return counts;
  }
  std::size_t Total() const {
    std::size_t total = 0;
    for (const auto& list : names) total += list.size();
    return total;
  }
};

ClassTally TallyOf(FileClass fileClass, const std::vector<CheckedFile>& files) {
  ClassTally tally;
  // A file without an integrity is skipped altogether; it does not count as unchecked.
  for (const CheckedFile& checked : files)
    if (checked.integrity && checked.file.fileClass == fileClass)
      tally.names[static_cast<std::size_t>(*checked.integrity)].push_back(checked.file.name);
  return tally;
}

std::string CountsLine(const ClassWords& words, const IntegrityCounts& counts) {
  const auto count = [&counts](Integrity integrity) {
    return std::to_string(counts[static_cast<std::size_t>(integrity)]);
  };
  std::string line = std::string(words.title) + ": " + count(Integrity::Whole) + " whole, " +
                     count(Integrity::Damaged) + " damaged, " + count(Integrity::Unreadable) +
                     " " + words.unreadable;
  // The first three counts are shown even at zero, this one only above it: {12, 0, 1, 0} for RAW
  // gives "RAW: 12 whole, 0 damaged, 1 unreadable".
  if (counts[static_cast<std::size_t>(Integrity::Unchecked)] > 0)
    line += ", " + count(Integrity::Unchecked) + " unchecked";
  return line;
}

// "\nTitle: a, b" when there are names.
std::string NamesLine(const char* title, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string line = std::string("\n") + title + ": ";
  for (std::size_t i = 0; i < names.size(); ++i) line += (i == 0 ? "" : ", ") + names[i];
  return line;
}

}  // namespace

std::string CountsLine(FileClass fileClass, const IntegrityCounts& counts) {
  for (const ClassWords& words : kClasses)
    if (words.fileClass == fileClass) return CountsLine(words, counts);
  return {};
}

std::string CheckSummary(const std::vector<CheckedFile>& files) {
  std::array<ClassTally, kClasses.size()> tallies;
  bool anyChecked = false;
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    tallies[i] = TallyOf(kClasses[i].fileClass, files);
    // Total includes unchecked files, so a class holding nothing else still gets its line.
    anyChecked = anyChecked || tallies[i].Total() > 0;
  }
  std::string counts, lists;
  std::vector<std::string> unchecked;
  for (std::size_t i = 0; i < kClasses.size(); ++i) {
    const ClassWords& words = kClasses[i];
    const ClassTally& tally = tallies[i];
    // The photos' line stands alone when nothing was checked.
    if (tally.Total() == 0 && (anyChecked || words.fileClass != FileClass::Photo)) continue;
    // Only the counts' lines need a separator here: NamesLine starts its own line with a newline,
    // or gives nothing, so the parts can simply be joined at the end.
    if (!counts.empty()) counts += '\n';
    counts += CountsLine(words, tally.Counts());
    lists += NamesLine(words.damagedList, tally.Of(Integrity::Damaged));
    lists += NamesLine(words.unreadableList, tally.Of(Integrity::Unreadable));
    const auto& notChecked = tally.Of(Integrity::Unchecked);
    unchecked.insert(unchecked.end(), notChecked.begin(), notChecked.end());
  }
  return counts + lists + NamesLine("Unchecked", unchecked);
}

}  // namespace salvorin::recovery
