/*
 * Builds the record folder's path from the environment or the home directory as text only, neither
 * creating the folder nor checking that it exists.
 */
#include <QDir>

#include "station_app/record_location.h"

namespace tovikdfu::station_app {

QString RecordFolder() {
  const QString state = qEnvironmentVariable("XDG_STATE_HOME");
  const QString base = !state.isEmpty() && QDir::isAbsolutePath(state)
                           ? state
                           : QDir::homePath() + QStringLiteral("/.local/state");
  return QDir::cleanPath(base + QStringLiteral("/tovikdfu"));
}

}  // namespace tovikdfu::station_app
