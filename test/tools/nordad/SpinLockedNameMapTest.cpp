// Tests of the role-name map.
#include "tools/nordad/SpinLockedNameMap.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

// Checks that lookups match case and trailing spaces, and that a miss returns the caller's
// default.
TEST(SpinLockedNameMap, FindsExactNamesOnly) {
   SpinLockedNameMap map;
   map.set("Alice", 7);
   EXPECT_EQ(map.get("Alice", ~0u), 7u);
   EXPECT_EQ(map.get("alice", ~0u), ~0u);
   EXPECT_EQ(map.get("Alice ", 3), 3u);
}

}
}
