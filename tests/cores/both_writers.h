// A writer for tests that hands each row to the CSV and the JSON writers and
// keeps it, so that a test can hold the two outputs against each other and
// against the rows they came from.
#ifndef HASHBENCH_TESTS_CORES_BOTH_WRITERS_H_
#define HASHBENCH_TESTS_CORES_BOTH_WRITERS_H_

#include <memory>
#include <sstream>
#include <vector>

#include "output.h"

class BothWriters : public Writer {
 public:
  BothWriters()
      : csv_(make_writer(Format::kCsv, csv)),
        json_(make_writer(Format::kJson, json)) {}
  void row(const Row& r) override {
    rows.push_back(r);
    csv_->row(r);
    json_->row(r);
  }
  std::ostringstream csv, json;
  std::vector<Row> rows;

 private:
  std::unique_ptr<Writer> csv_, json_;
};

#endif  // HASHBENCH_TESTS_CORES_BOTH_WRITERS_H_
