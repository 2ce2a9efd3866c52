// The record file: opened by its path for each line, so that a deleted record is noticed, and
// shared by threads and processes without lines mixing.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include "station/record_file_fixture.h"

namespace tovikdfu {
namespace {

using StationRecordTest = RecordFileTest;

// Someone clears the record away while the station runs: a deleted file is made again and takes
// the next line; a deleted folder is not made again, and the attempt says it was not recorded.
TEST_F(StationRecordTest, ADeletedRecordIsMadeAgainOrTheAttemptIsNotRecorded) {
  struct Case {
    const char* name;
    std::filesystem::path removed;
    bool recorded;
    std::vector<std::string> lines;  // in the record after it
  };
  const Case cases[] = {{"file", file_, true, {"AFTER"}}, {"folder", folder_, false, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    StationRecord record(file_, image_);
    ASSERT_TRUE(record.Append(FinishedAttempt("BEFORE")));
    std::filesystem::remove_all(c.removed);
    EXPECT_EQ(record.Append(FinishedAttempt("AFTER")), c.recorded);
    EXPECT_EQ(std::filesystem::exists(file_), c.recorded);
    EXPECT_EQ(RecordedSerials(), c.lines);
  }
}

TEST_F(StationRecordTest, ARecordThatCannotBeCreatedIsRefusedAtOnce) {
  EXPECT_THROW(StationRecord(folder_ / "missing" / "station.jsonl", image_), std::system_error);
  EXPECT_THROW(StationRecord(folder_, image_), std::system_error);  // a folder, not a file
}

// Threads append through two records on one file, as two processes would, with long lines that
// a system may write in several pieces.
TEST_F(StationRecordTest, LinesOfManyWritersNeverMix) {
  constexpr int kRecords = 2;
  constexpr int kThreadsPerRecord = 3;
  constexpr int kLinesPerThread = 15;
  std::vector<std::unique_ptr<StationRecord>> records;
  for (int r = 0; r < kRecords; ++r) {
    records.push_back(std::make_unique<StationRecord>(file_, image_));
  }
  std::vector<std::string> expected;
  {
    std::vector<std::jthread> writers;
    for (int r = 0; r < kRecords; ++r) {
      for (int t = 0; t < kThreadsPerRecord; ++t) {
        const std::string writer = "W" + std::to_string(r) + "-" + std::to_string(t) + "-";
        for (int n = 0; n < kLinesPerThread; ++n) expected.push_back(writer + std::to_string(n));
        writers.emplace_back([&record = *records[r], writer] {
          for (int n = 0; n < kLinesPerThread; ++n) {
            EXPECT_TRUE(record.Append(FinishedAttempt(writer + std::to_string(n), 64 * 1024)));
          }
        });
      }
    }
  }
  std::vector<std::string> recorded = RecordedSerials();
  std::sort(recorded.begin(), recorded.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(recorded, expected);
}

}  // namespace
}  // namespace tovikdfu
