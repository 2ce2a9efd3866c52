/*
 * Lays out one row of buttons and a check box and passes their clicks and toggles on as the
 * widget's own signals. It holds no station logic: the owner connects those signals and acts on
 * them. Texts are chosen once, at construction, in the language of `texts`.
 */
#include "station_app/station_controls.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>

#include "station_app/station_texts.h"

namespace tovikdfu::station_app {
namespace {

// `parent` must already have a layout, as the button is appended to it; the order of calls is
// therefore the order on screen.
QPushButton* AddButton(QWidget* parent, const char* name, const QString& text) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  parent->layout()->addWidget(button);
  return button;
}

}  // namespace

StationControls::StationControls(const UiTexts& texts, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("stationControls"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  upgradeAll_ = AddButton(this, "upgradeAllButton", StationTextOf(texts, StationText::kUpgradeAll));
  stopAll_ = AddButton(this, "stopAllButton", StationTextOf(texts, StationText::kStopAll));
  upgradeOnPlugIn_ = new QCheckBox(StationTextOf(texts, StationText::kUpgradeOnPlugIn), this);
  upgradeOnPlugIn_->setObjectName(QStringLiteral("upgradeOnPlugIn"));
  row->addWidget(upgradeOnPlugIn_);
  // The stretch takes the spare width, so the folder button added after it sits at the far end.
  row->addStretch();
  openFolder_ =
      AddButton(this, "recordFolderButton", StationTextOf(texts, StationText::kOpenRecordFolder));
  connect(upgradeAll_, &QPushButton::clicked, this, &StationControls::upgradeAll);
  connect(stopAll_, &QPushButton::clicked, this, &StationControls::stopAll);
  connect(upgradeOnPlugIn_, &QCheckBox::toggled, this, &StationControls::upgradeOnPlugInSwitched);
  connect(openFolder_, &QPushButton::clicked, this, &StationControls::openRecordFolder);
}

// The folder button stays enabled, since opening the folder starts no run.
void StationControls::Lock() {
  upgradeAll_->setEnabled(false);
  stopAll_->setEnabled(false);
  upgradeOnPlugIn_->setEnabled(false);
}

}  // namespace tovikdfu::station_app
