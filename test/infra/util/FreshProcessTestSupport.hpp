// Test support for behaviour that holds once per process: its checks run in a fresh process of the test program.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace norda::test {

// Runs the checks in a new process of this program (a first call, a limit that lasts for the process), so that
// they hold whichever tests ran before in this one and on a repeat. Their failures show in the child's output.
inline void inFreshProcess(const std::function<void()>& checks) {
   std::string style = GTEST_FLAG_GET(death_test_style);
   // A forked child would inherit this process's state; the thread-safe style starts the program anew.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(
      {
         checks();
         std::_Exit(testing::Test::HasFailure() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
   GTEST_FLAG_SET(death_test_style, style);
}

}
