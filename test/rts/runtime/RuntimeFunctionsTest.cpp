// Tests of the text input of bool values.
#include "rts/runtime/RuntimeFunctions.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

bool parse(const std::string& text) {
   return RuntimeFunctions::parseBool(text.data(), static_cast<unsigned>(text.size()));
}

TEST(RuntimeFunctions, ParseBoolAcceptsTheWordsInAnyCase) {
   for (std::string text : {"1", "t", "true", "y", "yes", "on", "TRUE", "Yes", "oN", " \t true\r\n"})
      EXPECT_TRUE(parse(text)) << text;
   for (std::string text : {"0", "f", "false", "n", "no", "off", "FALSE", "No", "OFF", "\v off \f"})
      EXPECT_FALSE(parse(text)) << text;
}

TEST(RuntimeFunctions, ParseBoolRefusesOtherTexts) {
   for (std::string text : {"", "   ", "tru", "truee", "o", "of", "2", "yes please", "on\x01", "\xff"}) {
      try {
         parse(text);
         ADD_FAILURE() << "accepted: " << text;
      } catch (const RuntimeException& e) {
         EXPECT_EQ(e.state, makeSqlstate("22P02"));
         EXPECT_STREQ(e.message.original(), "invalid character in input string");
      }
   }
}

}
}
