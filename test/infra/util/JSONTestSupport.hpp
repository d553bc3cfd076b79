// Test support for the JSON tests: the message of the JSON error an operation raises.
#pragma once

#include "infra/util/JSONException.hpp"

#include <string>

namespace norda::test {

// The text of the JSONException the call throws, or "no error".
template <typename F>
std::string errorOf(F f) {
   try {
      f();
   } catch (const JSONException& e) {
      return e.what();
   }
   return "no error";
}

}
