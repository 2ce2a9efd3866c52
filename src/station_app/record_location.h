#pragma once

#include <QDate>
#include <QString>

namespace tovikdfu::station_app {

// Where the station keeps its records: on Windows %LOCALAPPDATA%\tovikdfu, where Windows programs
// keep what belongs to one user on one machine; elsewhere $XDG_STATE_HOME/tovikdfu, or
// ~/.local/state/tovikdfu when that is unset or not an absolute path.
QString RecordFolder();

// The record file of one local day, "station-2026-12-16.jsonl".
QString RecordFileName(QDate day);

}  // namespace tovikdfu::station_app
