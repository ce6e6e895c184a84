// The kinds of files the user chose for the rescue: as the scan takes them, as the window shows
// them, and as they are kept between runs.
#pragma once

#include <QSettings>
#include <QString>
#include <string>

#include "recovery/kinds/Families.h"

namespace salvorin::app {

// The names joined by commas as the scan takes them; "all" when every known kind is chosen, so
// that the kinds of a later build join a choice of all.
std::string KindsText(const recovery::kinds::KindList& kinds);

// The names joined by ", "; "all" when every known kind is chosen, "none" when none is.
QString KindsCaption(const recovery::kinds::KindList& kinds);

// The choice kept in `settings`. The default kinds when none is kept, or when the kept one names
// a kind this build does not know (one kept by another build).
recovery::kinds::KindList LoadKinds(QSettings& settings);
void SaveKinds(QSettings& settings, const recovery::kinds::KindList& kinds);

}  // namespace salvorin::app
