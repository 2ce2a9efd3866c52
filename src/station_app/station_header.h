#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "app/dialog_fonts.h"
#include "app/status_panel.h"
#include "package/package_reader.h"
#include "station/station_outcome.h"

class QLabel;

namespace tovikdfu::station_app {

// The top of the window: the image's version, size and CRC-32 and the package's settings line,
// drawn as the dialog's status panel draws them, and beside them big counters of the attempts
// that passed, failed, could not confirm their device's return and found their device already
// current, of the devices running, and the rate of every download now running together; below
// the counters, in red, why the system's devices cannot be listed while they cannot.
class StationHeader : public QWidget {
 public:
  StationHeader(const Package& package, const UiTexts& texts, int logicalDpi,
                QWidget* parent = nullptr);

  void ShowCounts(const ResultCounts& tally, int running, double bytesPerSecond);
  // `failure` as the session says it; an empty one takes the line away.
  void ShowListingFailure(const std::string& failure);

  // Everything the panel part draws, in drawing order.
  const std::vector<app::PanelItem>& PanelItems() const { return items_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* AddCounter(const char* name, const QString& caption, const QColor& colour, int column);

  const UiTexts& texts_;
  app::DialogFonts fonts_;
  std::vector<app::PanelItem> items_;
  QLabel* passed_ = nullptr;
  QLabel* failed_ = nullptr;
  QLabel* unconfirmed_ = nullptr;
  QLabel* current_ = nullptr;
  QLabel* running_ = nullptr;
  QLabel* rate_ = nullptr;
  QLabel* listingFailure_ = nullptr;
};

}  // namespace tovikdfu::station_app
