#include "cli/station_command.h"

#include <chrono>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include "cli/command_package.h"
#include "cli/exit_status.h"
#include "cli/listing_failure.h"
#include "cli/station_lines.h"
#include "cli/station_table.h"
#include "station/device_run_host.h"
#include "station/station_record.h"
#include "station/station_run.h"
#include "station/station_session.h"
#include "transport/stoppable_sleep.h"

namespace tovikdfu::cli {
namespace {

// How often a watching station looks for devices that have come or gone.
constexpr std::chrono::milliseconds kLookEvery{200};
// How often the table is drawn again: often enough for the bars and rates to move smoothly.
constexpr std::chrono::milliseconds kDrawEvery{100};

// Draws the table on a thread of its own until destroyed, then once more with the final state.
class TableDrawing {
 public:
  explicit TableDrawing(StationTable& table)
      : table_(table), drawer_([this](std::stop_token done) {
          do {
            table_.Draw();
          } while (SleepUnlessStopped(done, kDrawEvery));
        }) {}
  ~TableDrawing() {
    drawer_.request_stop();
    drawer_.join();
    table_.Draw();
  }
  TableDrawing(const TableDrawing&) = delete;
  TableDrawing& operator=(const TableDrawing&) = delete;

 private:
  StationTable& table_;
  std::jthread drawer_;
};

// Every device present now, or with `watch` each device as it is plugged in until the stop;
// `output` hears of every attempt.
void RunDevices(const StationRequest& request, const Package& package, HidBackend& backend,
                const DeviceList& list, StationOutput& output, StationRecord* record,
                std::stop_token stop) {
  UiTexts texts{package.settings.language};
  if (request.watch) {
    StationSession session(backend, package.image, package.settings, texts, output, record,
                           request.jobs);
    session.Watch(stop, kLookEvery);
    return;
  }
  StationRun station(backend, package.image, package.settings, texts,
                     {request.jobs, request.skipCurrent}, output, record);
  station.Run(list.entries(), stop);
}

}  // namespace

int RunStation(const StationRequest& request, HidBackend& backend, std::stop_token stop,
               std::ostream& out, std::ostream& err) {
  const std::optional<Package> package = LoadCommandPackage(request.package, "station", err);
  if (!package) return kExitRefused;

  DeviceList list;
  list.ApplySettings(package->settings);
  list.RefreshDeviceList(backend);
  if (!request.watch && SayListingFailure(backend, "station", err)) return kExitFailed;
  if (list.count() == 0 && !request.watch) {
    err << "tovikdfu-cli station: no device of the package is present (tovikdfu-cli list)\n";
    return kExitUsage;
  }
  std::unique_ptr<StationRecord> record;
  if (!request.record.empty()) {
    try {
      record = std::make_unique<StationRecord>(request.record, package->image);
    } catch (const std::system_error& error) {
      err << "tovikdfu-cli station: cannot open the record: " << error.what() << "\n";
      return kExitFailed;
    }
  }

  std::optional<StationTable> table;
  std::optional<StationLines> lines;
  if (request.table) {
    const UiTexts texts{package->settings.language};
    table.emplace(out, package->image.codeSize, StepName(texts.GetUiText(kTextDownloadFirmware)),
                  StationTable::Screen{request.columns, request.rows});
  } else {
    lines.emplace(request.colours, out);
  }
  StationOutput& output = table ? static_cast<StationOutput&>(*table) : *lines;
  if (request.watch)
    out << "station: watching for devices of the package; Ctrl-C ends\n" << std::flush;
  {
    std::optional<TableDrawing> drawing;
    if (table) drawing.emplace(*table);
    RunDevices(request, *package, backend, list, output, record.get(), stop);
  }
  return output.End(out, err);
}

}  // namespace tovikdfu::cli
