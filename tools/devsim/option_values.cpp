/*
 * Turns option text into typed values and refuses text that does not fit the expected form. Count
 * and FaultOf do the shared parsing and report failure as nullopt, which their callers turn into a
 * message for the user. Both fault options go through FaultOf, so they accept the same commands
 * and kinds.
 */
#include "devsim/option_values.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>

namespace tovikdfu::devsim {
namespace {

// A whole decimal number from 0 up; nothing for anything else.
std::optional<int> Count(const std::string& text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so "12ms" yields 12 and only the end
  // check refuses it. A number too large for int sets error, and "-5" parses but fails the sign
  // test.
  if (text.empty() || error != std::errc{} || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

// The fault part of --fault and --device-fault; nothing when it is malformed.
std::optional<FaultPlan> FaultOf(const std::string& text) {
  static const std::map<std::string, std::uint8_t> commands = {
      {"version", 0x00}, {"info", 0x01},  {"start", 0x02}, {"verify", 0x03},
      {"restart", 0x04}, {"data", 0x10},  {"dfu", 0x20},   {"ping", 0x55}};
  static const std::map<std::string, Fault> kinds = {
      {"no-reply", Fault::kNoReply},       {"wrong-code", Fault::kWrongCode},
      {"wrong-status", Fault::kWrongStatus}, {"wrong-index", Fault::kWrongIndex},
      {"wrong-crc", Fault::kWrongCrc},     {"garbage", Fault::kGarbage},
      {"second-reply-missing", Fault::kSecondReplyMissing},
      {"late", Fault::kLate},              {"disconnect", Fault::kDisconnect},
      {"short", Fault::kShort}};
  std::stringstream stream(text);
  // The preset delay survives when the text ends after the kind: the fourth getline then finds the
  // stream at its end and leaves the string alone, so data:0:no-reply gets 0 ms.
  std::string command, occurrence, kind, delay = "0", rest;
  std::getline(stream, command, ':');
  std::getline(stream, occurrence, ':');
  std::getline(stream, kind, ':');
  std::getline(stream, delay, ':');
  const std::optional<int> index = Count(occurrence);
  const std::optional<int> delayMs = Count(delay);
  // The last getline succeeds when text follows a fourth colon, which refuses start:0:late:3100:x.
  // The count checks keep at() below from throwing.
  if (!commands.count(command) || !kinds.count(kind) || !index || !delayMs ||
      std::getline(stream, rest)) {
    return std::nullopt;
  }
  return FaultPlan{commands.at(command), *index, kinds.at(kind), *delayMs};
}

}  // namespace

CLI::Validator WholeMilliseconds() {
  return CLI::Validator(
      [](const std::string& text) {
        return Count(text) ? std::string() : "expected whole milliseconds from 0, not " + text;
      },
      "MS");
}

FirmwareVersion ParseVersion(const std::string& text) {
  unsigned major = 0, minor = 0, revision = 0, build = 0;
  char tail = 0;
  if (std::sscanf(text.c_str(), "%u.%u.%u.%u%c", &major, &minor, &revision, &build, &tail) != 4 ||
      major > 0xFF || minor > 0xFF || revision > 0xFFFF) {
    throw CLI::ValidationError("version", "expected MAJOR.MINOR.REVISION.BUILD, not " + text);
  }
  return {static_cast<std::uint8_t>(major), static_cast<std::uint8_t>(minor),
          static_cast<std::uint16_t>(revision), build};
}

FaultPlan ParseFault(const std::string& text) {
  const std::optional<FaultPlan> plan = FaultOf(text);
  if (!plan) {
    throw CLI::ValidationError("--fault", "expected COMMAND:OCCURRENCE:KIND[:MS] with whole "
                                          "numbers from 0, not " + text);
  }
  return *plan;
}

DeviceFault ParseDeviceFault(const std::string& text, int count) {
  // For 1:data:0:no-reply the device is 1 and the rest goes to FaultOf. Without a colon there is
  // no fault part, so the text is refused.
  const std::size_t colon = text.find(':');
  const std::optional<int> device = Count(text.substr(0, colon));
  const std::optional<FaultPlan> plan =
      colon == std::string::npos ? std::nullopt : FaultOf(text.substr(colon + 1));
  if (!device || !plan) {
    throw CLI::ValidationError("--device-fault", "expected N:COMMAND:OCCURRENCE:KIND[:MS] with "
                                                 "whole numbers from 0, not " + text);
  }
  if (*device >= count) {
    throw CLI::ValidationError("--device-fault", "there is no device " + std::to_string(*device) +
                                                     " among the " + std::to_string(count) +
                                                     " of --count, numbered from 0");
  }
  return {*device, *plan};
}

}  // namespace tovikdfu::devsim
