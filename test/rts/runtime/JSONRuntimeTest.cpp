// Tests of the check that a text is one JSON value: every value kind, white space, the forms the
// grammar refuses, and nesting deeper than a recursive reader's stack would allow.
#include "rts/runtime/JSONRuntime.hpp"

#include "infra/util/RuntimeException.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

// The SQL state and message of the check's failure; empty for a valid text.
std::string failureOf(std::string_view text) {
   try {
      JSONRuntime::validateJSON(text);
      return "";
   } catch (const RuntimeException& error) {
      return toString(error.state) + " " + error.message.original();
   }
}

TEST(JSONValidation, ValidTextsPass) {
   const char* valid[] = {
      "{}", "[]", "0", "-0", "12", "-1.5e+3", "2E-7", "0.25", "true", "false", "null", "\"\"",
      " \t\r\n{ \"a\" : [ 1 , { } , [ ] , \"x\" ] , \"b\" : null } \n",
      R"("\" \\ \/ \b \f \n \r \t \u00e9 \uD83D\uDE00")", R"({"a":{"a":{"a":[[[]]]}}})", "[1,[2,[3]],{\"k\":false}]",
      // Bytes above 0x7F are text like any other.
      "\"\xc3\xa9\"",
   };
   for (const char* text : valid) EXPECT_EQ(failureOf(text), "") << text;
}

TEST(JSONValidation, InvalidTextsFailWithTheInputSyntaxState) {
   const char* invalid[] = {
      "", " ", "{", "}", "[1,]", "[,1]", "{\"a\":1,}", "{\"a\"}", "{\"a\" 1}", "{a:1}", "{1:1}", "[1 2]", "[1]]", "{}{}",
      "01", "-", "1.", ".5", "1e", "+1", "0x10", "NaN", "Infinity", "tru", "truex", "nul", "True", "'a'", "\"abc",
      "\"a\nb\"", "\"\\x\"", "\"\\u12\"", "\"\\u12G4\"", "[1] x", "// c\n1", "{\"a\":1]", "[{]}",
   };
   for (const char* text : invalid) EXPECT_EQ(failureOf(text), "22P02 invalid input syntax for type json") << text;
}

TEST(JSONValidation, DeepNestingIsCheckedWithoutRecursion) {
   const size_t depth = 200000;
   std::string arrays = std::string(depth, '[') + std::string(depth, ']');
   EXPECT_EQ(failureOf(arrays), "");
   std::string objects;
   for (size_t i = 0; i < depth; ++i) objects += "{\"k\":";
   objects += "1" + std::string(depth, '}');
   EXPECT_EQ(failureOf(objects), "");
   // One bracket short, the text is not one value.
   EXPECT_EQ(failureOf(arrays.substr(1)), "22P02 invalid input syntax for type json");
}

}
}
