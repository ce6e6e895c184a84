/*
 * Small steps around a run: finding the chosen drive's name, passing on the count of unreadable
 * sectors and telling the outcome.
 */
#include "recovery/operation/OperationSteps.h"

namespace salvorin::recovery {

std::string ChosenDriveName(OperationHost& host) {
  switch (host.SourceKind()) {
    case TReadDATA::rdHardDisk: return DriveNameOfLine(host.PhysDriveText());
    case TReadDATA::rdLogicDisk: return DriveNameOfLine(host.LogicalDriveText());
    default: return {};
  }
}

// Starts from zero, so a run without unreadable sectors never calls the host; a repeated count is
// dropped as well.
void UnreadableCount::Show(OperationHost& host, std::int64_t count) {
  if (count == shown_) return;
  shown_ = count;
  host.ShowUnreadable(count);
}

std::string TellOutcome(OperationHost& host, OperationStatus status, std::string_view finished,
                        std::string_view cancelled, const std::string& failure,
                        const std::string& summary) {
  // Puts the summary on a line of its own and adds no empty line when there is none.
  const auto withSummary = [&summary](std::string_view text) {
    std::string words(text);
    return summary.empty() ? words : words + "\n" + summary;
  };
  std::string words;
  switch (status) {
    case OperationStatus::Finished:
      words = withSummary(finished);
      host.MessageShowText_Ok(words, "");
      break;
    case OperationStatus::Cancelled:
      words = withSummary(cancelled);
      host.MessageShowText_Error(words, "");
      break;
    case OperationStatus::Failed:
      words = withSummary(failure);
      host.MessageShowText_Error(words, "");
      break;
    // Nothing is shown, and the empty text returned tells the caller so.
    case OperationStatus::Refused: break;
  }
  return words;
}

}  // namespace salvorin::recovery
