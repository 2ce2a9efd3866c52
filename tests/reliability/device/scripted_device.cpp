#include "scripted_device.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <stop_token>

#include "devsim/device_model.h"
#include "protocol/device_operations.h"
#include "protocol/frames.h"
#include "support/dongle_interface.h"
#include "support/firmware_fixture.h"
#include "support/recording_host.h"
#include "transport/in_process_backend.h"
#include "transport/monotonic_clock.h"

namespace tovikdfu::reliability {
namespace {

using Reports = std::vector<Report>;

constexpr std::uint16_t kBufferSizes[] = {256, 62, 64, 1, 100, 1000, 4096, 65535};
constexpr int kMaxImageSize = 65536;

HidInterfaceInfo Interface(const char* node) {
  return testing::DongleInterface("&mi_02", node, "Adversarial", "Dongle");
}

class Script {
 public:
  explicit Script(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  bool done() const { return at_ >= bytes_.size(); }
  std::uint8_t Take(std::uint8_t otherwise = 0) { return done() ? otherwise : bytes_[at_++]; }
  // A length byte L, then L % 65 bytes (fewer where the script ends).
  std::vector<std::uint8_t> TakePayload() {
    const std::size_t n = std::min<std::size_t>(Take() % 65, bytes_.size() - at_);
    std::vector<std::uint8_t> payload(bytes_.begin() + static_cast<long>(at_),
                                      bytes_.begin() + static_cast<long>(at_ + n));
    at_ += n;
    return payload;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// The four setup bytes.
struct Setup {
  std::uint8_t mode = 0;
  int imageSize = 0;
  std::uint16_t bufferSize = 0;

  bool versionQuery() const { return (mode & 3) == 3; }
};

Setup ReadSetup(Script& script) {
  Setup setup;
  setup.mode = script.Take(0);
  // 0x03E7 when the script is empty: an image of 1000 bytes.
  const std::uint8_t low = script.Take(0xE7);
  const std::uint8_t high = script.Take(0x03);
  setup.imageSize = 1 + (low | high << 8) % kMaxImageSize;
  setup.bufferSize = kBufferSizes[script.Take(0) % 8];
  return setup;
}

enum class Kind { kModel, kFlip, kBytes, kExtra, kDrop, kLate, kUnplug, kReplay };

struct Decision {
  Kind kind = Kind::kModel;
  std::uint8_t p = 0;
  std::uint8_t value = 0;             // kFlip
  std::vector<std::uint8_t> payload;  // kBytes, kExtra
};

// What the header comment of scripted_device.h describes; the bytes a decision takes depend
// on the script alone, never on the request, so that RandomScript can write whole decisions.
Decision ReadDecision(Script& script) {
  Decision decision;
  if (script.done()) return decision;
  const std::uint8_t byte = script.Take();
  decision.p = byte & 0x0F;
  switch (byte >> 4) {
    case 0x8:
      decision.kind = Kind::kFlip;
      decision.value = script.Take();
      break;
    case 0x9:
      decision.kind = Kind::kBytes;
      decision.payload = script.TakePayload();
      break;
    case 0xA:
      decision.kind = Kind::kExtra;
      if ((decision.p & 4) == 0) decision.payload = script.TakePayload();
      break;
    case 0xB:
      decision.kind = Kind::kDrop;
      break;
    case 0xC:
      decision.kind = Kind::kLate;
      break;
    case 0xD:
      decision.kind = Kind::kUnplug;
      break;
    case 0xE:
      decision.kind = Kind::kReplay;
      break;
    default:
      break;
  }
  return decision;
}

Report Frame(std::span<const std::uint8_t> payload, bool headed, std::uint8_t code) {
  Report report{};
  std::size_t at = 0;
  if (headed) {
    report[0] = FRAME_MARKER;
    report[1] = code;
    at = 2;
  }
  std::copy_n(payload.begin(), std::min(payload.size(), report.size() - at), report.begin() + at);
  return report;
}

// In time for every read, or too late for a reply's 200 ms but in time for the 1 s ones. The
// answer is due by the device's clock from the moment it took the request, and a read takes
// every answer due by its deadline, so the in-time ones are taken however slow the machine; the
// late ones come at least a whole 200 ms after that deadline, so that a seed does the same
// whatever the machine's load.
int LateMs(std::uint8_t p) {
  return p < 8 ? (p + 1) * 10 : 400 + (p - 8) * 50;
}

// What the device does after a restart request, from that request's decision.
struct RestartPlan {
  int away = 0;  // device-list refreshes it stays away
  bool newPath = false;
  bool never = false;
  bool stays = false;
};

RestartPlan PlanRestart(std::uint8_t p) {
  return {p & 3, (p & 4) != 0, p == 15, p == 14};
}

// The device end. A device model sees every request, so that its answer is always what a
// correct device would say now; the script decides what is sent instead. Everything runs on
// the operation's thread (output reports and device-list refreshes); a late answer waits in the
// port until it is due.
class ScriptedDevice {
 public:
  ScriptedDevice(InProcessBackend& backend, Script& script, const FirmwareImage& image,
                 std::uint16_t bufferSize, std::stop_source cut)
      : backend_(backend),
        script_(script),
        image_(image),
        model_(Config(bufferSize)),
        cut_(std::move(cut)),
        expectedVersion_(FormatImageVersion(image.header)),
        verifyResult_(VerifyResultExpected(image.codeCrc32)) {
    info_ = Interface("adv");
    paths_.push_back(info_.path);
    Attach();
  }

  // The tool refreshes its device list: the restart (if one is due) moves on.
  void BeforeRefresh() {
    if (!restartWritten_) return;
    if (++refreshesSinceRestart_ > kCutRefreshes) cut_.request_stop();
    if (unplugged_) return;
    if (restart_ == State::kDue) {
      if (plan_.stays) {
        restart_ = State::kStayed;
        return;
      }
      backend_.RemoveInterface(info_.path);
      restart_ = State::kAway;
    }
    if (restart_ == State::kAway && !plan_.never && awayRefreshes_++ == plan_.away) {
      model_.Restarted();
      if (plan_.newPath) {
        info_ = Interface("adv-back");
        paths_.push_back(info_.path);
      }
      Attach();
      restart_ = State::kBack;
    }
  }

  int exchanges() const { return exchanges_; }
  bool cut() const { return cut_.stop_requested(); }
  const std::vector<std::string>& paths() const { return paths_; }
  const std::set<std::string>& versions(int target) const { return versions_[target]; }
  bool goodVerify() const { return goodVerify_; }
  bool imageVersionAfterRestart() const { return imageVersionAfterRestart_; }
  // Neither did the device ever depart from the model, nor did its restart keep it away.
  bool honest() const { return !deviated_ && !(restartWritten_ && (plan_.never || plan_.stays)); }

  // The last image announcement carried the image's figures, and the CMD_DATA blocks after it
  // hold exactly the image, the last one padded with zeros.
  bool ReceivedTheImage() const {
    const std::vector<std::uint8_t> info = ImageInfoRequest(image_);
    if (!imageInfo_ || *imageInfo_ != Frame(info, false, 0)) return false;
    const std::size_t size = image_.data.size();
    if (blocks_.size() != (size + MAX_BLOCK_DATA - 1) / MAX_BLOCK_DATA) return false;
    for (std::size_t i = 0; i < blocks_.size(); ++i) {
      const std::size_t at = i * MAX_BLOCK_DATA;
      const std::size_t n = std::min<std::size_t>(MAX_BLOCK_DATA, size - at);
      const std::span<const std::uint8_t> part(image_.data.data() + at, n);
      if (blocks_[i] != Frame(part, true, CMD_DATA)) return false;
    }
    return true;
  }

 private:
  enum class State { kNone, kDue, kAway, kStayed, kBack };

  static devsim::DeviceConfig Config(std::uint16_t bufferSize) {
    devsim::DeviceConfig config;
    config.bufferSize = bufferSize;
    return config;
  }

  void Attach() {
    port_ = backend_.AddInterface(info_);
    port_->SetOutputHandler(
        [this](const Report& request, InProcessPort& port) { OnReport(request, port); });
  }

  void OnReport(const Report& request, InProcessPort& port) {
    ++exchanges_;
    Observe(request);
    Reports model;
    for (const devsim::Response::Reply& reply : model_.Handle(request).replies) {
      model.push_back(reply.report);
    }
    Decision decision = ReadDecision(script_);
    if (request[0] == FRAME_MARKER && request[1] == CMD_RESTART && model_.restartRequested() &&
        restart_ == State::kNone) {
      plan_ = PlanRestart(decision.p);
      restart_ = State::kDue;
    }
    if (Slow(decision, model.size())) {
      if (slowTaken_) decision.kind = Kind::kModel;
      slowTaken_ = true;
    }
    if (decision.kind == Kind::kUnplug) {
      deviated_ = unplugged_ = true;
      backend_.RemoveInterface(info_.path);
      return;
    }
    const Reports answer = Answer(decision, request, model);
    if (answer != model || decision.kind == Kind::kLate) deviated_ = true;
    if (answer.empty()) return;
    Said(answer);
    previous_ = answer;
    if (decision.kind == Kind::kLate) {
      const std::int64_t due = MonotonicMilliseconds() + LateMs(decision.p);
      for (const Report& report : answer) port.SendInputReportAt(report, due);
      return;
    }
    for (const Report& report : answer) port.SendInputReport(report);
  }

  // Decisions that leave the tool waiting until a time-out.
  bool Slow(const Decision& decision, std::size_t modelCount) const {
    switch (decision.kind) {
      case Kind::kBytes:
        return BytesCount(decision, modelCount) < modelCount;
      case Kind::kDrop:
      case Kind::kLate:
        return modelCount > 0;
      case Kind::kUnplug:
        return true;
      case Kind::kReplay:
        return previous_.size() < modelCount;
      default:
        return false;
    }
  }

  static std::size_t BytesCount(const Decision& decision, std::size_t modelCount) {
    return (decision.p & 3) != 0 ? decision.p & 3u : std::max<std::size_t>(modelCount, 1);
  }

  Reports Answer(const Decision& decision, const Report& request, Reports model) const {
    switch (decision.kind) {
      case Kind::kFlip:
        if (!model.empty())
          model.back()[decision.p % 11] ^= decision.value != 0 ? decision.value : 1;
        return model;
      case Kind::kBytes:
        return Reports(BytesCount(decision, model.size()),
                       Frame(decision.payload, (decision.p & 4) != 0, request[1]));
      case Kind::kExtra: {
        std::optional<Report> extra;
        if ((decision.p & 4) == 0) {
          extra = Frame(decision.payload, (decision.p & 8) != 0, request[1]);
        } else if (!model.empty()) {
          extra = model.back();
        } else if (!previous_.empty()) {
          extra = previous_.back();
        }
        if (extra) model.resize(model.size() + (decision.p & 3u) + 1, *extra);
        return model;
      }
      case Kind::kDrop:
        if ((decision.p & 1) != 0) model.clear();
        if (!model.empty()) model.pop_back();
        return model;
      case Kind::kReplay:
        return previous_;
      default:
        return model;
    }
  }

  // What the tool wrote that the checks need.
  void Observe(const Report& request) {
    if (request[0] != FRAME_MARKER) return;
    if (request[1] == CMD_IMAGE_INFO) {
      imageInfo_ = request;
      blocks_.clear();
    } else if (request[1] == CMD_DATA) {
      blocks_.push_back(request);
    } else if (request[1] == CMD_RESTART) {
      restartWritten_ = true;
      imageVersionAfterRestart_ = false;
    }
  }

  // What the device said that the checks need; late answers count from when they are decided.
  void Said(const Reports& reports) {
    for (const Report& report : reports) {
      if (report[0] != FRAME_MARKER) continue;
      if (report[1] == CMD_VERIFY &&
          std::equal(verifyResult_.begin(), verifyResult_.end(), report.begin() + 2)) {
        goodVerify_ = true;
      }
      if (report[1] == CMD_VERSION && report[2] <= 1) {
        const std::string text = VersionText(std::span(report).subspan<3, 8>());
        versions_[report[2]].insert(text);
        if (restartWritten_ && text == expectedVersion_) imageVersionAfterRestart_ = true;
      }
    }
  }

  InProcessBackend& backend_;
  Script& script_;
  const FirmwareImage& image_;
  devsim::DeviceModel model_;
  std::stop_source cut_;
  const std::string expectedVersion_;
  const std::vector<std::uint8_t> verifyResult_;
  HidInterfaceInfo info_;
  std::vector<std::string> paths_;
  std::shared_ptr<InProcessPort> port_;

  int exchanges_ = 0;
  bool slowTaken_ = false;
  bool deviated_ = false;
  bool unplugged_ = false;
  Reports previous_;

  bool restartWritten_ = false;
  State restart_ = State::kNone;
  RestartPlan plan_;
  int awayRefreshes_ = 0;
  int refreshesSinceRestart_ = 0;

  std::optional<Report> imageInfo_;
  Reports blocks_;
  bool goodVerify_ = false;
  bool imageVersionAfterRestart_ = false;
  std::array<std::set<std::string>, 2> versions_;
};

// The in-process interfaces, with the device told of every refresh of the device list.
class ScriptedBackend : public HidBackend {
 public:
  InProcessBackend inner;
  ScriptedDevice* device = nullptr;

  std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId,
                                          std::uint16_t productId) override {
    if (device != nullptr) device->BeforeRefresh();
    return inner.Enumerate(vendorId, productId);
  }
  HidOpenResult Open(const std::string& path) override { return inner.Open(path); }
};

// One run: what the window holds for one operation, the scripted device, and the checks.
class ScriptedRun {
 public:
  explicit ScriptedRun(std::span<const std::uint8_t> bytes)
      : script_(bytes),
        setup_(ReadSetup(script_)),
        image_(testing::MakeFirmware(setup_.imageSize)),
        device_(backend_.inner, script_, image_, setup_.bufferSize, host_.stop) {
    settings_.vendorId = 0x1915;
    settings_.productId = 0x520F;
    settings_.filter = "&MI_02";
    settings_.deviceBufferSize = setup_.bufferSize;
    texts_.textLanguage = (setup_.mode & 4) != 0 ? 0 : 1;
    backend_.device = &device_;
    list_.ApplySettings(settings_);
    list_.RefreshDeviceList(backend_);
  }

  RunOutcome Run() {
    DeviceOperations operations({channel_, list_, backend_, image_, settings_, texts_, host_});
    result_ = versionQuery() ? operations.RunVersionQuery() : operations.RunUpgrade();
    wasOpen_ = operations.deviceOpen() > 0;
    if (result_ == kOperationStopped) operations.AfterStop();
    RunOutcome outcome;
    outcome.ending = result_ > 0                    ? Ending::kSuccess
                     : result_ == kOperationStopped ? Ending::kCut
                                                    : Ending::kFailure;
    outcome.timeOut = result_ < 0 && result_ != kOperationStopped;
    outcome.exchanges = device_.exchanges();
    outcome.broken = Broken(operations.deviceOpen());
    if (!outcome.broken.empty()) outcome.broken += Describe();
    return outcome;
  }

 private:
  bool versionQuery() const { return setup_.versionQuery(); }
  std::string Text(int text) const { return texts_.GetUiText(text); }

  // Opens channels of its own to look for in-use locks.
  std::string Broken(int deviceOpen) {
    if (channel_.HasDevice()) return "the channel still holds a device";
    if (deviceOpen != 0) return "the operation still counts the device as open";
    for (const std::string& path : device_.paths()) {
      DeviceChannel other(backend_.inner);
      if (other.OpenChannel(path) != 1) return "an in-use lock is left on " + path;
    }
    const std::vector<LogRecord>& records = host_.records;
    const auto headings = [&](int text) {
      return std::count_if(records.begin(), records.end(), [&](const LogRecord& record) {
        return record.level == 1 && record.text == Text(text);
      });
    };
    const long results = headings(kTextUpgradeSuccess) + headings(kTextUpgradeFail);
    if (result_ == kOperationStopped) {
      if (!device_.cut()) return "the operation stopped although nobody asked it to";
      if (results != 0) return "a cut upgrade logged its result";
      if (!wasOpen_) return "the restart wait was cut while the device was not open";
      if (records.size() < 2 || records[records.size() - 2].text != Text(kTextStopUpgrade) ||
          records.back().text != Text(kTextCloseUsbDevice)) {
        return "a cut run does not end with the stop and the close";
      }
      return {};
    }

    // The log as shown: a reconnection starts it again.
    std::size_t from = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
      if (records[i].clearLog != 0) from = i;
    }
    const std::span<const LogRecord> log(records.data() + from, records.size() - from);
    bool opened = false;
    for (std::size_t i = 0; i + 1 < log.size(); ++i) {
      if (log[i].level == 1 && log[i].text == Text(kTextOpenUsbDevice)) {
        opened = log[i + 1].text == Text(kTextSuccess);
      }
    }
    std::size_t end = log.size();
    if (opened) {
      if (end == 0 || log[end - 1].level != 1 || log[end - 1].text != Text(kTextCloseUsbDevice)) {
        return "the device was opened, but the log does not end with its close";
      }
      --end;
    }
    if (headings(kTextCloseUsbDevice) != (opened ? 1 : 0)) return "a wrong number of close lines";
    if (end < 2) return "the log is too short";

    if (versionQuery()) {
      if (results != 0) return "a version query logged an upgrade result";
      if (result_ <= 0) {
        if (log[end - 1].color != kFailureColour) return "a failed query does not end failing";
      } else {
        for (const int target : {0, 1}) {
          const std::string label =
              std::string(target == 0 ? "Controller " : "App ") + Text(kTextFirmwareVersion) + ": ";
          const auto found = std::find_if(log.begin(), log.end(),
                                          [&](const LogRecord& r) { return r.text == label; });
          if (found == log.end() || found + 1 == log.end()) return "no " + label + "line";
          if (!device_.versions(target).contains((found + 1)->text)) {
            return label + (found + 1)->text + " is no version the device reported";
          }
        }
      }
    } else {
      if (results != 1) return "the upgrade logged " + std::to_string(results) + " results";
      const LogRecord& last = log[end - 1];
      const bool success = last.text == Text(kTextUpgradeSuccess);
      if (last.level != 1 || (!success && last.text != Text(kTextUpgradeFail))) {
        return "the result is not the last line before the close";
      }
      if (success != (result_ > 0)) return "the result line contradicts the operation's result";
      if (!success && log[end - 2].color != kFailureColour) {
        return "no failure line before \"" + last.text + "\"";
      }
      if (success) {
        if (!device_.ReceivedTheImage()) return "success, but the image was not sent exactly";
        if (!device_.goodVerify()) return "success, but no verify answer carried the CRC-32";
        if (!device_.imageVersionAfterRestart()) {
          return "success, but the device never reported the image's version after its restart";
        }
        if (host_.progress.empty() || host_.progress.back() != 100) {
          return "success, but the progress does not end at 100";
        }
      }
    }
    if (device_.honest() && result_ <= 0) return "a device that answered as the model failed";
    return {};
  }

  std::string Describe() const {
    std::string text = "\n" + std::string(versionQuery() ? "version query" : "upgrade") +
                       ", image " + std::to_string(image_.data.size()) + " bytes, buffer " +
                       std::to_string(setup_.bufferSize) + ", result " + std::to_string(result_) +
                       ", " + std::to_string(device_.exchanges()) + " exchanges; log:";
    for (const std::string& line : host_.Lines()) text += "\n  " + line;
    return text;
  }

  Script script_;
  Setup setup_;
  FirmwareImage image_;
  PackageSettings settings_;
  UiTexts texts_;
  testing::RecordingHost host_;
  ScriptedBackend backend_;
  ScriptedDevice device_;
  DeviceList list_;
  DeviceChannel channel_{backend_};
  int result_ = 0;
  bool wasOpen_ = false;
};

std::uint8_t RandomByte(std::mt19937& rng) {
  return static_cast<std::uint8_t>(rng() & 0xFF);
}

void AppendModelDecision(std::vector<std::uint8_t>& script, std::mt19937& rng) {
  script.push_back(RandomByte(rng) & 0x7F);
}

void AppendAdversarialDecision(std::vector<std::uint8_t>& script, std::mt19937& rng) {
  // One in eight costs a time-out, so that runs stay short.
  constexpr double kSlowShare = 0.125;
  constexpr std::uint8_t kFast[] = {0x8, 0x9, 0xA, 0xE};
  constexpr std::uint8_t kSlow[] = {0xB, 0xC, 0xD};
  std::uniform_real_distribution<double> share(0, 1);
  const std::uint8_t kind = share(rng) < kSlowShare ? kSlow[rng() % 3] : kFast[rng() % 4];
  const std::uint8_t p = RandomByte(rng) & 0x0F;
  script.push_back(static_cast<std::uint8_t>(kind << 4 | p));
  if (kind == 0x8) script.push_back(RandomByte(rng));
  if (kind == 0x9 || (kind == 0xA && (p & 4) == 0)) {
    const std::uint8_t length = static_cast<std::uint8_t>(rng() % 65);
    script.push_back(length);
    for (int i = 0; i < length; ++i) script.push_back(RandomByte(rng));
  }
}

// Where each step's request falls among the exchanges of a run that meets no adversarial
// answer, counted from 0: the check, then for an upgrade the DFU mode, the image information,
// the start, the blocks (one acknowledged and one not, picked at random), the verify, the
// restart and the two version requests of the wait.
std::vector<int> StepExchanges(const Setup& setup, std::mt19937& rng) {
  std::vector<int> steps;
  for (int step = 0; step < (setup.versionQuery() ? 3 : 4); ++step) steps.push_back(step);
  if (setup.versionQuery()) return steps;
  std::vector<int> acknowledged;
  std::vector<int> silent;
  int sent = 0;
  int acked = 0;
  for (int block = 0; sent < setup.imageSize; ++block) {
    sent = std::min(sent + MAX_BLOCK_DATA, setup.imageSize);
    int k = sent / setup.bufferSize;
    if (k > acked || sent == setup.imageSize) {
      acked = k == acked ? k + 1 : k;
      acknowledged.push_back(4 + block);
    } else {
      silent.push_back(4 + block);
    }
  }
  steps.push_back(acknowledged[rng() % acknowledged.size()]);
  if (!silent.empty()) steps.push_back(silent[rng() % silent.size()]);
  const int blocks = static_cast<int>(acknowledged.size() + silent.size());
  for (int step = 4; step < 8; ++step) steps.push_back(step + blocks);
  return steps;
}

}  // namespace

RunOutcome RunScript(std::span<const std::uint8_t> script, const std::string& label) {
  const Watchdog watchdog(label, std::chrono::seconds(30));
  return ScriptedRun(script).Run();
}

std::vector<std::uint8_t> RandomScript(std::uint32_t seed) {
  constexpr double kAdversarialShares[] = {0.2, 0.05, 0.01, 0.002};
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> script;
  for (int i = 0; i < 4; ++i) script.push_back(RandomByte(rng));
  if (rng() % 2 == 0) {
    // Aimed: the model's answers up to one step, an adversarial answer there, and a few more
    // of the model's answers, so that the rest of the run depends on that one answer.
    Script header(script);
    const std::vector<int> steps = StepExchanges(ReadSetup(header), rng);
    const int target = steps[rng() % steps.size()];
    for (int i = 0; i < target; ++i) AppendModelDecision(script, rng);
    AppendAdversarialDecision(script, rng);
    for (int i = 0; i < 8; ++i) AppendModelDecision(script, rng);
    return script;
  }
  // Spread: up to 400 decisions, each adversarial at the run's share.
  const double adversarial = kAdversarialShares[rng() % 4];
  std::uniform_real_distribution<double> share(0, 1);
  const int decisions = static_cast<int>(rng() % 401);
  for (int i = 0; i < decisions; ++i) {
    if (share(rng) < adversarial) {
      AppendAdversarialDecision(script, rng);
    } else {
      AppendModelDecision(script, rng);
    }
  }
  return script;
}

}  // namespace tovikdfu::reliability
