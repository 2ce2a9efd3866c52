/*
 * Plays the device side of the upgrade protocol in memory, with planned faults. Handle takes one
 * request, Answer builds the replies and advances the transfer, and Handle then applies what
 * concerns delivery: delay, length and disconnect. An image announcement resets the transfer, data
 * blocks fill received_, verification checks it against the announced size and CRC, and Restarted
 * adopts the announced version if that check passed.
 */
#include "devsim/device_model.h"

#include <zlib.h>

#include <algorithm>

#include "package/little_endian.h"

namespace tovikdfu::devsim {
namespace {

constexpr std::uint8_t kMarker = 0x0A;
constexpr std::uint8_t kVersion = 0x00, kImageInfo = 0x01, kStartUpgrade = 0x02, kVerify = 0x03,
                       kRestart = 0x04, kData = 0x10, kEnterDfu = 0x20, kPing = 0x55;
constexpr std::size_t kBlockData = 62;

// Appends eight bytes: major, minor, the revision in bytes 2 and 3 and the build in bytes 4 to 7,
// both little-endian.
void PutVersion(std::vector<std::uint8_t>& out, const FirmwareVersion& version) {
  std::uint8_t bytes[8] = {version.major, version.minor};
  WriteLe16(version.revision, std::span(bytes).subspan<2, 2>());
  WriteLe32(version.build, std::span(bytes).subspan<4, 4>());
  out.insert(out.end(), std::begin(bytes), std::end(bytes));
}

// What a fault does to the reply's bytes: a late reply, a short one and one after which the
// device leaves are right in themselves.
Fault ReplyFault(Fault fault) {
  return fault == Fault::kLate || fault == Fault::kGoneAfterReply || fault == Fault::kShort
             ? Fault::kNone
             : fault;
}

constexpr std::size_t kShortReplyLength = kReportDataBytes / 2;

}  // namespace

// Counts each call per code from 0, fault or not, so a plan with occurrence 1 hits the second one.
// The result points into config_.faults and is valid only while that vector is unchanged.
const FaultPlan* DeviceModel::TakeFault(std::uint8_t code) {
  const int occurrence = occurrences_[code]++;
  for (const FaultPlan& plan : config_.faults) {
    if (plan.command == code && plan.occurrence == occurrence) return &plan;
  }
  return nullptr;
}

Response DeviceModel::Handle(const Report& request) {
  // Once gone, the model answers each request with a disconnect until PoweredOff clears the flag.
  if (goneAfterReply_) return {{}, true};
  if (request[0] != kMarker) return {};
  const std::uint8_t code = request[1];
  // CMD_DATA counts acknowledgements, not blocks: its fault is taken where one is due.
  const FaultPlan* plan = code == kData ? nullptr : TakeFault(code);
  const Fault fault = plan ? plan->fault : Fault::kNone;
  Response response;
  if (fault == Fault::kDisconnect) {
    response.disconnect = true;
    return response;
  }
  const std::vector<Report> replies = Answer(request, ReplyFault(fault));
  for (const Report& reply : replies) response.replies.push_back({reply, 0});
  goneAfterReply_ = fault == Fault::kGoneAfterReply;
  // Answer sets dataFault_ when an acknowledgement is due and a fault is planned for it. `plan` is
  // null for kData, so the delivery faults are applied here, and the pointer is cleared to keep
  // the next block from repeating them.
  if (code == kData && dataFault_) {
    if (dataFault_->fault == Fault::kDisconnect) return {{}, true};
    if (dataFault_->fault == Fault::kLate && !response.replies.empty()) {
      response.replies.back().delayMs = dataFault_->delayMs;
    }
    if (dataFault_->fault == Fault::kShort && !response.replies.empty()) {
      response.replies.back().length = kShortReplyLength;
    }
    goneAfterReply_ = dataFault_->fault == Fault::kGoneAfterReply;
    dataFault_ = nullptr;
  }
  // A late two-reply command is late with its second reply, as a slow execution is.
  if (fault == Fault::kLate && !response.replies.empty()) response.replies.back().delayMs = plan->delayMs;
  if (fault == Fault::kShort && !response.replies.empty()) {
    response.replies.back().length = kShortReplyLength;
  }
  return response;
}

// The payload starts at byte 2 and is cut to what fits; the rest stays zero. The wrong status is
// written last because the copy would overwrite it. Faults not tested here leave the report
// correct.
std::vector<Report> DeviceModel::Reply(std::uint8_t code, std::span<const std::uint8_t> payload,
                                       Fault fault) const {
  if (fault == Fault::kNoReply) return {};
  Report reply{};
  reply[0] = fault == Fault::kGarbage ? 0xEE : kMarker;
  reply[1] = fault == Fault::kWrongCode ? static_cast<std::uint8_t>(code + 1) : code;
  std::copy_n(payload.begin(), std::min(payload.size(), reply.size() - 2), reply.begin() + 2);
  if (fault == Fault::kWrongStatus) reply[2] = 0x01;
  return {reply};
}

std::vector<Report> DeviceModel::Answer(const Report& request, Fault fault) {
  const std::uint8_t code = request[1];
  switch (code) {
    case kPing:
      return Reply(kPing, {}, fault);
    case kEnterDfu:
      return Reply(kEnterDfu, std::vector<std::uint8_t>{0x00}, fault);
    case kVersion: {
      std::vector<std::uint8_t> payload = {request[2]};
      PutVersion(payload, request[2] == 0 ? config_.controllerVersion : config_.appVersion);
      return Reply(kVersion, payload, fault);
    }
    case kImageInfo: {
      FirmwareVersion version{request[6], request[7], ReadLe16(std::span(request).subspan<8, 2>()),
                              ReadLe32(std::span(request).subspan<10, 4>())};
      announced_ = version;
      announcedSize_ = ReadLe32(std::span(request).subspan<14, 4>());
      announcedCrc_ = ReadLe32(std::span(request).subspan<18, 4>());
      // Forgetting the kData count as well makes planned acknowledgement faults count from this
      // image's first acknowledgement.
      received_.clear();
      acknowledgedAt_.clear();
      buffersAcknowledged_ = 0;
      occurrences_.erase(kData);
      verified_ = false;
      return Reply(kImageInfo, std::vector<std::uint8_t>{0x00, config_.imageInfoTarget}, fault);
    }
    case kStartUpgrade:
    case kVerify: {
      // The first of the two replies is correct under every fault but kNoReply, which suppresses
      // both.
      std::vector<Report> replies = Reply(code, {}, fault == Fault::kNoReply ? fault : Fault::kNone);
      if (replies.empty() || fault == Fault::kSecondReplyMissing) return replies;
      std::vector<std::uint8_t> result = {0x00};
      if (code == kVerify) {
        auto crc = static_cast<std::uint32_t>(crc32_z(0, received_.data(), received_.size()));
        // Flipped before the comparison, the bit makes an intact image fail verification too, not
        // just report a wrong CRC.
        if (fault == Fault::kWrongCrc) crc ^= 1;
        verified_ = crc == announcedCrc_ && received_.size() == announcedSize_;
        result.resize(5);
        WriteLe32(crc, std::span(result).subspan<1, 4>());
      }
      const std::vector<Report> second = Reply(code, result, fault == Fault::kWrongCrc ? Fault::kNone : fault);
      replies.insert(replies.end(), second.begin(), second.end());
      return replies;
    }
    case kRestart:
      // The device restarts whatever its reply looked like, unless it never took the request.
      restartRequested_ = fault != Fault::kNoReply;
      return Reply(kRestart, {}, fault);
    case kData: {
      // Keeps the last block's padding out of the image: with 100 bytes announced, the first block
      // adds 62 and the second 38.
      const std::size_t room = announcedSize_ > received_.size() ? announcedSize_ - received_.size() : 0;
      const std::size_t n = std::min(kBlockData, room);
      received_.insert(received_.end(), request.begin() + 2, request.begin() + 2 + static_cast<long>(n));
      // k counts full buffers. With a bufferSize of 4096, block 67 brings the total to 4154, so k
      // becomes 1 and index 0 is acknowledged. An image of 5000 bytes ends with k still 1, and the
      // increment below acknowledges the partial buffer as index 1; one of 8192 bytes ends with k
      // at 2 and needs no increment.
      std::size_t k = received_.size() / config_.bufferSize;
      const bool last = received_.size() >= announcedSize_;
      if (k <= buffersAcknowledged_ && !last) return {};
      if (last && k == buffersAcknowledged_) ++k;
      buffersAcknowledged_ = k;
      dataFault_ = TakeFault(kData);
      const Fault ackFault = dataFault_ ? ReplyFault(dataFault_->fault) : Fault::kNone;
      std::vector<std::uint8_t> index(2);
      WriteLe16(static_cast<std::uint16_t>(ackFault == Fault::kWrongIndex ? k : k - 1),
                std::span(index).first<2>());
      acknowledgedAt_.push_back(received_.size());
      return Reply(kData, index, ackFault == Fault::kWrongIndex ? Fault::kNone : ackFault);
    }
    default:
      return {};
  }
}

void DeviceModel::Restarted() {
  // An unverified image changes no version. kApp updates the app version alone, kController the
  // controller's alone, any other target both.
  if (verified_ && announced_) {
    if (config_.restartTarget != RestartTarget::kApp) config_.controllerVersion = *announced_;
    if (config_.restartTarget != RestartTarget::kController) config_.appVersion = *announced_;
  }
  restartRequested_ = false;
  announced_.reset();
  verified_ = false;
}

// Keeps occurrences_, so a request's fault that has fired is not repeated when the device returns.
void DeviceModel::PoweredOff() {
  announced_.reset();
  verified_ = false;
  goneAfterReply_ = false;
  dataFault_ = nullptr;
}

}  // namespace tovikdfu::devsim
