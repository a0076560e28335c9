#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

// Google Benchmark's table, held back until every row has run, and before
// it a summary of the rows that a person reads in a few seconds: each
// figure with a word on why it stands where it does.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  SummaryReporter();

  void ReportRuns(const std::vector<Run>& runs) override;
  void Finalize() override;

  // A row's figures: nanoseconds per call and its counters.
  struct Row {
    double nanoseconds = 0;
    std::map<std::string, double> counters;
  };

 private:
  std::ostringstream table;
  std::map<std::string, Row> rows;              // by name and argument, "Size/Text/16"
  std::map<std::string, std::string> failures;  // why a row failed, by its name
  long repetitions = 1;
};
