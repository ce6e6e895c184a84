/*
 * Turns a list of kinds into text and back: SaveKinds stores what KindsText writes, and LoadKinds
 * hands it to ChooseKinds to parse. KindsCaption makes text for display, which is not read back.
 */
#include "app/KindsChoice.h"

#include <QStringList>

#include "recovery/kinds/KindTable.h"

namespace salvorin::app {
namespace {

const QString kKindsKey = QStringLiteral("rescue/kinds");

// Compares the lists in order, so a list counts as all only when it follows the table's order.
bool IsAll(const recovery::kinds::KindList& kinds) {
  return kinds == recovery::KnownKinds();
}

QStringList Names(const recovery::kinds::KindList& kinds) {
  QStringList names;
  for (const recovery::Kind* kind : kinds) names << QString::fromUtf8(kind->Name());
  return names;
}

}  // namespace

std::string KindsText(const recovery::kinds::KindList& kinds) {
  return IsAll(kinds) ? "all" : Names(kinds).join(QLatin1Char(',')).toStdString();
}

QString KindsCaption(const recovery::kinds::KindList& kinds) {
  if (kinds.empty()) return QStringLiteral("none");
  return IsAll(kinds) ? QStringLiteral("all") : Names(kinds).join(QStringLiteral(", "));
}

recovery::kinds::KindList LoadKinds(QSettings& settings) {
  const recovery::KindChoice defaults = recovery::ChooseKinds(recovery::kDefaultKinds);
  // Asks for the key rather than for a non-empty value, so a choice that was saved empty is still
  // parsed and not taken for one never made.
  if (!settings.contains(kKindsKey)) return defaults.Value();
  const recovery::KindChoice kept =
      recovery::ChooseKinds(settings.value(kKindsKey).toString().toStdString());
  return kept.Failed() ? defaults.Value() : kept.Value();
}

void SaveKinds(QSettings& settings, const recovery::kinds::KindList& kinds) {
  settings.setValue(kKindsKey, QString::fromStdString(KindsText(kinds)));
}

}  // namespace salvorin::app
