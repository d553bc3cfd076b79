// Test support for errors: an action must fail with a given SQL state and message, or the state and message it
// fails with as one text.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norda::test {

inline void expectRuntimeError(const std::function<void()>& action, const char* sqlstate, const std::string& message) {
   try {
      action();
      ADD_FAILURE() << "no error: " << message;
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), sqlstate);
      EXPECT_EQ(std::string(error.message.original()), message);
   }
}

// "STATE message" of the error the action raises, or "no error".
inline std::string stateAndMessageOf(const std::function<void()>& action) {
   try {
      action();
   } catch (const RuntimeException& error) {
      return toString(error.state) + " " + error.message.original();
   }
   return "no error";
}

}
