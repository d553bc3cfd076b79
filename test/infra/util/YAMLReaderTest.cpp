// Tests of the flat YAML configuration reader.
#include "infra/util/YAMLReader.hpp"

#include "infra/util/JSONNode.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

using norda::JSONNode;
using norda::YAMLException;
using norda::YAMLReader;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

Members read(const std::string& text) {
   std::istringstream input(text);
   auto root = YAMLReader::parse(input);
   EXPECT_EQ(root->type, JSONNode::Object);
   Members members;
   for (const JSONNode* member = root->firstChild.get(); member; member = member->nextSibling.get()) {
      EXPECT_EQ(member->type, JSONNode::String);
      members.emplace_back(member->key, member->value);
   }
   return members;
}

struct Accepted {
   const char* name;
   std::string text;
   Members members;
};

class YAMLReaderAccepts : public testing::TestWithParam<Accepted> {};

TEST_P(YAMLReaderAccepts, Reads) { EXPECT_EQ(read(GetParam().text), GetParam().members); }

INSTANTIATE_TEST_SUITE_P(
   Cases, YAMLReaderAccepts,
   testing::Values(
      Accepted{"Empty", "", {}},
      Accepted{"OnlyCommentsBlanksAndMarkers", "# comment\n\n   \n---\n...\n  # indented\n", {}},
      Accepted{"KeyLowerCased", "Port: 7483\n", {{"port", "7483"}}},
      Accepted{"RepeatedKeysKept", "PORT: 1\nport: 2\n", {{"port", "1"}, {"port", "2"}}},
      Accepted{"OnlyAsciiLowerCased", "\xC3\x84X: 1", {{"\xC3\x84x", "1"}}},
      Accepted{"CrLfLines", "a: 1\r\nb: 2\r\n", {{"a", "1"}, {"b", "2"}}},
      Accepted{"IndentationTrimmed", "  a: 1", {{"a", "1"}}},
      Accepted{"UnicodeSpacesTrimmed", "\xE3\x80\x80" "a: b\xC2\xA0\n\xE2\x80\x89" "c:\xE2\x80\xA8 d", {{"a", "b"}, {"c", "d"}}},
      Accepted{"EmptyValues", "a:\nb: ''\nc: \"\"\n", {{"a", ""}, {"b", ""}, {"c", ""}}},
      Accepted{"EmptyKey", ": x", {{"", "x"}}},
      Accepted{"SpaceBeforeColon", "name : value", {{"name", "value"}}},
      Accepted{"NoBreakSpaceBeforeColonSkipped", "name \xC2\xA0: value", {{"name", "value"}}},
      Accepted{"DocumentsFormOneMapping", "a: 1\n---\nb: 2\n...\n", {{"a", "1"}, {"b", "2"}}},
      Accepted{"PlainValueUnchanged", "a: b # c\nn: 007\nlist: [1, 2]\nurl: http://h:80/",
               {{"a", "b # c"}, {"n", "007"}, {"list", "[1, 2]"}, {"url", "http://h:80/"}}},
      Accepted{"HashInsideLineIsNoComment", "a#b: c", {{"a#b", "c"}}},
      Accepted{"SingleQuotedDoubledApostrophe", "a: 'it''s'", {{"a", "it's"}}},
      Accepted{"SingleQuotedEndsWithApostrophe", "a: 'x'''", {{"a", "x'"}}},
      Accepted{"SingleQuotedKeepsEscapes", "a: 'x\\ty'", {{"a", "x\\ty"}}},
      Accepted{"SingleQuotedLineBreakFolds", "a: 'one\n   two'\nb: 1", {{"a", "one two"}, {"b", "1"}}},
      Accepted{"SingleQuotedEmptyLineIsLineFeed", "a: 'one\n\ntwo'", {{"a", "one\ntwo"}}},
      Accepted{"SingleQuotedTwoEmptyLines", "a: 'one\n\n \ntwo\nthree'", {{"a", "one\n\ntwo three"}}},
      Accepted{"DoubleQuotedEscapes", "a: \"x\\ty\\u0041\\\"\"", {{"a", "x\tyA\""}}},
      Accepted{"ByteOrderMarkStaysInKey", "\xEF\xBB\xBFkey: v", {{"\xEF\xBB\xBFkey", "v"}}}),
   [](const testing::TestParamInfo<Accepted>& info) { return std::string(info.param.name); });

struct Rejected {
   const char* name;
   std::string text;
   const char* message;
};

class YAMLReaderRejects : public testing::TestWithParam<Rejected> {};

TEST_P(YAMLReaderRejects, WithMessage) {
   std::istringstream input(GetParam().text);
   try {
      YAMLReader::parse(input);
      FAIL() << "no exception";
   } catch (const YAMLException& e) {
      EXPECT_STREQ(e.what(), GetParam().message);
   }
}

INSTANTIATE_TEST_SUITE_P(
   Cases, YAMLReaderRejects,
   testing::Values(
      Rejected{"SpaceInKey", "my key: v", "line 1 malformed: whitespace in key is not supported"},
      Rejected{"FormFeedInKey", "ok: 1\na\fb: v", "line 2 malformed: whitespace in key is not supported"},
      Rejected{"FormFeedBeforeColon", "a\f: v", "line 1 malformed: whitespace in key is not supported"},
      Rejected{"QuotedKey", "\"key\": v", "line 1 malformed: quotations in keys are not supported"},
      Rejected{"ApostropheInKey", "it's: v", "line 1 malformed: quotations in keys are not supported"},
      Rejected{"NoColon", "a: 1\n# c\nnocolon",
               "line 3 malformed: expected 'nocolon' to be a key, but ':' not found before the end of the line"},
      Rejected{"TextAfterSingleQuoted", "a: 'x'y'",
               "line 1 malformed: single-quoted string literal ended but it was not the end of the line : x"},
      Rejected{"TextAfterSingleQuotedOnContinuation", "a: 'one\ntwo'x'",
               "line 2 malformed: single-quoted string literal ended but it was not the end of the line : one two"},
      Rejected{"UnterminatedSingleQuoted", "a: 'one\ntwo", "reached EOF without find a matching \"'\": one two"},
      Rejected{"UnterminatedDoubleQuoted", "a: \"abc", "line 1 is malformed: invalid escaping in string: \"abc"},
      Rejected{"BadEscape", "a: 1\nb: \"a\\xb\"", "line 2 is malformed: invalid escaping in string: \"a\\xb\""},
      Rejected{"TextAfterDoubleQuoted", "a: \"x\" y",
               "line 1 is malformed: string literal ended but it was not the end of the line : \"x\" y"}),
   [](const testing::TestParamInfo<Rejected>& info) { return std::string(info.param.name); });

}
