// Every GoogleTest case starts and ends with the fault seam unarmed, whatever the case
// armed and however it ended: a failed ASSERT returns from the middle of a case, past any
// reset of its own, and a fault left armed would fail the next case's calls instead. The
// listener runs after the fixture is gone, so a fixture needs no TearDown for this.
//
// Linked as an object into each GoogleTest program, so that it registers itself whichever
// main the program has.
#include <gtest/gtest.h>

#include "engine/sys/FaultSeam.h"

namespace {

class FaultSeamListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override { tesmarin::FaultSeam::Reset(); }
  void OnTestEnd(const ::testing::TestInfo&) override { tesmarin::FaultSeam::Reset(); }
};

// GoogleTest owns and deletes the listeners it is given.
const bool registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new FaultSeamListener);
  return true;
}();

}  // namespace
