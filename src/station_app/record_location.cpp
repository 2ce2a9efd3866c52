/*
 * Puts the ISO date into the file name, so that names sort by day.
 */
#include "station_app/record_location.h"

namespace tovikdfu::station_app {

QString RecordFileName(QDate day) {
  return QStringLiteral("station-%1.jsonl").arg(day.toString(Qt::ISODate));
}

}  // namespace tovikdfu::station_app
