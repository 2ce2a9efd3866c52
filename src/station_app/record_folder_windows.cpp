#include <QDir>
#include <QStandardPaths>

#include "station_app/record_location.h"

namespace tovikdfu::station_app {

QString RecordFolder() {
  // Qt's generic data location on Windows is the user's local application data folder, the one
  // %LOCALAPPDATA% names, asked of the system itself rather than read from the environment.
  return QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                         QStringLiteral("/tovikdfu"));
}

}  // namespace tovikdfu::station_app
