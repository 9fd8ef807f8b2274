#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace tesmarin::testing {

// The name of a table's row as the name of its case, for any row with a `name` member:
// the last argument of INSTANTIATE_TEST_SUITE_P, so that a case reads
// Suite/Cases.Test/TheRowsName instead of a number that changes when a row is added.
struct RowName {
  template <class Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return std::string(info.param.name);
  }
};

}  // namespace tesmarin::testing

// Prints a row in GoogleTest's messages as its name rather than as its bytes, so that a
// failure says which row failed. Row is a type with a `name` member, in the namespace the
// line is written in: GoogleTest finds the printer beside its type. The line ends with a
// semicolon, as a declaration does.
#define TESMARIN_ROW_PRINTS_ITS_NAME(Row)          \
  void PrintTo(const Row& row, std::ostream* os) { \
    *os << row.name;                               \
  }                                                \
  static_assert(true)
