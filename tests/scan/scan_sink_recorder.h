// A scan sink that records everything a pass reports, for the tests.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan/scanner.h"
#include "support/reference_scan.h"

namespace zp::test {

struct RecordingSink : ScanSink {
  RecordingSink() : ScanSink(&cancel) {}
  // The sink's cancel flag: set, it ends the pass as stopped.
  std::atomic<bool> cancel{false};
  std::vector<std::string> statuses;
  std::vector<ScanRow> rows;
  std::vector<std::string> started;  // OnPassStart
  std::vector<uint64_t> ranges;      // SetRange: an offset loop started
  std::vector<uint64_t> progress;
  std::vector<std::string> unreadable;
  std::vector<std::string> writeFailures;
  std::vector<std::string> bigAsked;
  std::vector<PassResult> passResults;
  bool answerBig = true;
  std::function<void(const ScanRow&)> onRow;
  std::function<void(std::string_view)> onStatus;

  // The big-file question for ScanOptions: recorded, answered with answerBig.
  BigFileQuestion BigFile() {
    return [this](const std::string& path, uint64_t) {
      bigAsked.push_back(path);
      return answerBig;
    };
  }

  void SetStatus(std::string_view text) override {
    statuses.emplace_back(text);
    if (onStatus) onStatus(text);
  }
  void OnPassStart(const std::string& path) override { started.push_back(path); }
  void SetRange(uint64_t total) override { ranges.push_back(total); }
  void SetValue(uint64_t index) override { progress.push_back(index); }
  void OnRow(const ScanRow& row) override {
    rows.push_back(row);
    if (onRow) onRow(row);
  }
  void OnUnreadable(const std::string& path, const std::string&) override {
    unreadable.push_back(path);
  }
  void OnWriteFailed(const std::string& message) override { writeFailures.push_back(message); }
  void OnPassEnd(const std::string&, PassResult result) override { passResults.push_back(result); }
};

// Each of `rows` where the reference scan has it: offset, kind and list.
// The caller checks first that there are as many.
inline void ExpectRowsAsReference(const std::vector<ScanRow>& rows,
                                  const std::vector<ReferenceFind>& expected) {
  for (size_t k = 0; k < expected.size() && k < rows.size(); ++k) {
    EXPECT_EQ(rows[k].offset, expected[k].offset) << k;
    EXPECT_EQ(rows[k].kind, expected[k].kind) << k;
    EXPECT_EQ(rows[k].list, expected[k].good ? ListId::kGood : ListId::kBad) << k;
  }
}

}  // namespace zp::test
