// Tests of the names of the database access modes.
#include "rts/database/AccessMode.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

TEST(AccessMode, NamesReadBackExactly) {
   for (auto mode : {DatabaseAccessMode::ReadWrite, DatabaseAccessMode::ReadOnly})
      EXPECT_EQ(parseAccessMode(toString(mode)), mode);
   EXPECT_EQ(toString(DatabaseAccessMode::ReadWrite), "readwrite");
   EXPECT_EQ(toString(DatabaseAccessMode::ReadOnly), "readonly");
}

TEST(AccessMode, OtherTextsAreRefused) {
   for (std::string text : {"READONLY", "ReadWrite", "read-only", " readonly", ""}) {
      try {
         parseAccessMode(text);
         ADD_FAILURE() << "accepted: " << text;
      } catch (const RuntimeException& e) {
         EXPECT_EQ(e.state, makeSqlstate("42602"));
         EXPECT_EQ(std::string(e.message.original()), "`" + text + "` is not a valid access mode.");
      }
   }
}

}
}
