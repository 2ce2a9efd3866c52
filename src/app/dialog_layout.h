#pragma once

#include <QRect>
#include <QSize>

class QFontMetrics;

namespace tovikdfu::app {

// The measured captions the layout depends on: the version button's, the device label's and
// the upgrade button's.
struct CaptionExtents {
  QSize versionButton;
  QSize deviceLabel;
  QSize upgradeButton;
};

// Where the controls go and the four areas the status panel draws, in client pixels.
struct DialogLayout {
  QRect versionButton;
  QRect deviceLabel;
  QRect deviceList;
  QRect upgradeButton;
  QRect progressBar;
  QRect log;
  QRect titleBandRect;
  QRect firmwareInfoRect;
  QRect percentRect;
  QRect settingsLineRect;
};

// Lays the dialog out from the top of a client area of `client` downwards.
DialogLayout ComputeLayout(QSize client, const CaptionExtents& captions);

// The client size of the dialog: 460 × 140 dialog units of the dialog's own font, whose
// metrics are given.
QSize DialogClientSize(const QFontMetrics& dialogFont);

}  // namespace tovikdfu::app
