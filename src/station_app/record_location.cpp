#include "station_app/record_location.h"

#include <QDir>

namespace tovikdfu::station_app {

QString RecordFolder() {
  const QString state = qEnvironmentVariable("XDG_STATE_HOME");
  const QString base = !state.isEmpty() && QDir::isAbsolutePath(state)
                           ? state
                           : QDir::homePath() + QStringLiteral("/.local/state");
  return QDir::cleanPath(base + QStringLiteral("/tovikdfu"));
}

QString RecordFileName(QDate day) {
  return QStringLiteral("station-%1.jsonl").arg(day.toString(Qt::ISODate));
}

}  // namespace tovikdfu::station_app
