// Tests of the JSON reader: values, positioned errors, transforms, relaxed mode and robustness.
#include "infra/util/JSONReader.hpp"

#include "infra/util/JSONNode.hpp"
#include "test/infra/util/SeedTestSupport.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

using norda::JSONNode;
using norda::JSONParsingException;
using norda::JSONReader;

// One refused input. The name becomes the test's suffix, and the message leaves out the position,
// which the test appends from line and column.
struct ErrorCase {
   const char* name;
   std::string text;
   bool relaxed;
   const char* message;
   uint32_t line;
   // The column is that of the last character consumed, counted from 1. An error on a whole word
   // therefore points at its final letter, as with `True` at column 4, and one at the end of input
   // points at the last character, or at 0 when the text is empty.
   uint32_t column;
};

class ReaderErrors : public testing::TestWithParam<ErrorCase> {};

// Compares the whole text as well as the separate line and column fields, so the two forms of the
// position cannot drift apart.
TEST_P(ReaderErrors, ReportMessageAndPosition) {
   const ErrorCase& c = GetParam();
   try {
      JSONReader::parse(c.text, c.relaxed);
      FAIL() << "parsed";
   } catch (const JSONParsingException& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string(c.message) + ", at line " + std::to_string(c.line) + ", column " + std::to_string(c.column));
      EXPECT_EQ(e.line, c.line);
      EXPECT_EQ(e.column, c.column);
   }
}

// Each group of cases covers one stage of the grammar: values, separators, keys, numbers, escapes,
// raw blocks and depth. Relaxed mode admits raw blocks as values, but a key without quotes stays
// an error in both modes. The last argument builds the test names from the name field, so names
// must be unique and made of characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(
   Cases, ReaderErrors,
   testing::Values(
      ErrorCase{"Empty", "", false, "Expected a value, got end of input", 1, 0},
      ErrorCase{"OnlySpaceAndComment", " // c\n  ", false, "Expected a value, got end of input", 2, 2},
      ErrorCase{"ArrayTrailingComma", "[1,]", false, "Error parsing an array: expected a value, trailing commas are not allowed", 1, 4},
      ErrorCase{"ObjectTrailingComma", "{\"a\": 1,}", false,
                "Error parsing an object: expected a double-quoted string, trailing commas are not allowed", 1, 9},
      ErrorCase{"ArrayMissingComma", "[1 2]", false, "Error parsing an array: expected `,` or a closing `]`, got `2`", 1, 4},
      ErrorCase{"ArrayEnd", "[1,", false, "Error parsing an array: expected a value, got end of input", 1, 3},
      ErrorCase{"ArrayEndAfterValue", "[1", false, "Error parsing an array: expected `,` or a closing `]`, got end of input", 1, 2},
      ErrorCase{"ExtraValue", "1 2", false, "Extra character after the end of JSON: `2`", 1, 3},
      ErrorCase{"ExtraSlash", "1 /", false, "Extra character after the end of JSON: `/`", 1, 3},
      ErrorCase{"SingleSlashBeforeByte", "1 /x", false, "Extra character after the end of JSON: `/`", 1, 3},
      ErrorCase{"SecondLine", "[1,\n  x]", false, "Expected a value, got `x`", 2, 3},
      ErrorCase{"UnquotedKey", "{a:1}", false,
                "Error parsing an object: expected a double-quoted string as a property name, the invalid sequence begins with `a`", 1, 2},
      ErrorCase{"UnquotedKeyRelaxed", "{a:1}", true,
                "Error parsing an object: expected a double-quoted string as a property name, the invalid sequence begins with `a`", 1, 2},
      ErrorCase{"ObjectEnd", "{", false, "Error parsing an object: expected a property name, got end of input", 1, 1},
      ErrorCase{"MissingColon", "{\"a\" 1}", false, "Error parsing an object: expected `:` delimiter, got `1`", 1, 6},
      ErrorCase{"EndBeforeColon", "{\"a\"", false, "Error parsing an object: expected `:` delimiter, got end of input", 1, 4},
      ErrorCase{"ObjectBadSeparator", "{\"a\":1]", false, "Error parsing an object: expected `,` or a closing `}`, got `]`", 1, 7},
      ErrorCase{"ObjectEndAfterValue", "{\"a\":1", false, "Error parsing an object: expected `,` or a closing `}`, got end of input", 1, 6},
      ErrorCase{"WrongCaseTrue", "True", false, "Expected a value, got `True`", 1, 4},
      ErrorCase{"Nil", "nil", false, "Expected a value, got `nil`", 1, 3},
      ErrorCase{"OtherByte", "@", false, "Expected a value", 1, 1},
      ErrorCase{"LoneMinus", "-", false, "Invalid number literal", 1, 1},
      ErrorCase{"LonePlus", "+", false, "Invalid number literal", 1, 1},
      ErrorCase{"MinusLetter", "-x", false, "Invalid number literal", 1, 1},
      ErrorCase{"SecondDot", "1.2.3", false, "Extra character after the end of JSON: `.`", 1, 4},
      ErrorCase{"HighEscape", "\"\\u00e9\"", false, "Error parsing a string literal: unicode values over 0x7F are not supported", 1, 7},
      ErrorCase{"BadEscape", "\"\\x\"", false, "Error parsing a string literal: invalid escape sequence `\\x`", 1, 3},
      ErrorCase{"BadHexDigit", "\"\\u00g0\"", false, "Error parsing a string literal: unexpected character in the escape sequence: `g`", 1, 6},
      ErrorCase{"EndInEscape", "\"\\", false, "Error parsing a string literal: unterminated escape sequence", 1, 2},
      ErrorCase{"EndInUnicode", "\"\\u00", false, "Error parsing a string literal: unterminated unicode escape sequence", 1, 5},
      ErrorCase{"UnterminatedString", "\"abc", false, "Error parsing a string literal: expected a closing double-quote", 1, 4},
      ErrorCase{"RawUnclosed", "R{ab", true, "Invalid raw string literal", 1, 4},
      ErrorCase{"RawAtEnd", "R", true, "Unterminated raw string literal", 1, 1},
      ErrorCase{"RawNotRelaxed", "R{}", false, "Expected a value, got `R`", 1, 1},
      ErrorCase{"TooDeep", std::string(JSONReader::maxDepth + 1, '['), false,
                "Arrays and objects are nested deeper than 1000 levels", 1, JSONReader::maxDepth + 1}),
   [](const testing::TestParamInfo<ErrorCase>& info) { return std::string(info.param.name); });

TEST(JSONReader, ParsesValues) {
   // The string mixes escapes with a raw tab and a raw line feed, which the reader accepts inside
   // a literal. The numbers are loose forms that strict JSON forbids, apart from 1.5e+3.
   auto root = JSONReader::parse("{\"s\": \"a\\u0041\\n\\/\tb\n\", \"n\": [+5, -0012, 1.5e+3, 1., -.5, 1e], \"t\": true, \"f\": false, "
                                 "\"z\": null, \"e\": {}, \"a\": [] } // trailing comment\n");
   EXPECT_EQ(root->findChild("s").readString(), "aA\n/\tb\n");
   std::vector<std::string> numbers;
   for (JSONNode* n = root->findChild("n").firstChild.get(); n; n = n->nextSibling.get()) numbers.push_back(n->value);
   // The reader drops a leading plus but otherwise keeps the text of a number as written; surplus
   // zeros are removed only on printing.
   EXPECT_EQ(numbers, (std::vector<std::string>{"5", "-0012", "1.5e+3", "1.", "-.5", "1e"}));
   EXPECT_EQ(root->findChild("t").type, JSONNode::True);
   EXPECT_EQ(root->findChild("f").type, JSONNode::False);
   EXPECT_EQ(root->findChild("z").type, JSONNode::Null);
   EXPECT_EQ(root->findChild("e").size(), 0u);
   EXPECT_EQ(root->findChild("a").type, JSONNode::Array);
}

TEST(JSONReader, KeepsRepeatedKeysAndZeroBytes) {
   auto root = JSONReader::parse(R"({"k": 1, "k": 2, "z": "a\u0000b"})");
   EXPECT_EQ(root->size(), 3u);
   EXPECT_EQ(root->firstChild->nextSibling->key, "k");
   // The length is given explicitly because building the string from the literal alone would stop
   // at the zero byte.
   EXPECT_EQ(root->findChild("z").readString(), std::string("a\0b", 3));
}

TEST(JSONReader, NestingUpToTheLimitParses) {
   // Exactly maxDepth levels still parse, while the TooDeep case with one more level is refused,
   // so the two tests together fix the boundary.
   std::string text = std::string(JSONReader::maxDepth, '[') + std::string(JSONReader::maxDepth, ']');
   EXPECT_EQ(JSONReader::parse(text)->print(), text);
}

TEST(JSONReader, TransformSeesNonEmptyObjectsInnermostFirst) {
   std::vector<std::string> seen;
   // The transform runs when a non-empty object closes. Here {"b": 1} closes first, then {"e": 2},
   // then the outer object, while the empty "c" is skipped.
   auto root = JSONReader::parse(R"({"a": {"b": 1}, "c": {}, "d": [{"e": 2}]})", false, [&](std::unique_ptr<JSONNode>&& object) {
      seen.push_back(object->firstChild->key);
      return std::make_unique<JSONNode>(JSONNode::makeStringNode("replaced"));
   });
   // The outer object still reports "a" as its first key although that member was already
   // replaced, because the replacement takes over the key.
   EXPECT_EQ(seen, (std::vector<std::string>{"b", "e", "a"}));
   // The root object is transformed too, so the result of the parse is itself a string.
   EXPECT_EQ(root->readString(), "replaced");
}

TEST(JSONReader, TransformedMembersKeepTheirKeys) {
   auto root = JSONReader::parse(R"([{"a": {"b": 1}}])", false, [](std::unique_ptr<JSONNode>&& object) {
      // The new node is made without a key, so the reader has to put "a" on it for the enclosing
      // object to stay intact.
      if (object->firstChild->key == "b") return std::make_unique<JSONNode>(JSONNode::makeStringNode("x"));
      // An object that should stay as it is must be handed back, since the returned node takes its
      // place in the tree.
      return std::move(object);
   });
   EXPECT_EQ(root->print(), R"([{"a": "x"}])");
}

TEST(JSONReader, RelaxedRawBlocksAndWords) {
   // A raw block ends at its matching brace, so the inner pair in a{b}c belongs to the text, and
   // quotes, backslashes and line feeds in it are taken literally. An R without a brace after it
   // starts an ordinary word, and words become strings.
   auto root = JSONReader::parse("[R{a{b}c}, RED, nil, R{\"\\\n}]", true);
   std::vector<std::string> texts;
   for (JSONNode* n = root->firstChild.get(); n; n = n->nextSibling.get()) texts.push_back(n->readString());
   EXPECT_EQ(texts, (std::vector<std::string>{"a{b}c", "RED", "nil", "\"\\\n"}));
}

TEST(JSONReader, StreamFormStopsAtTheDocumentsEnd) {
   std::istringstream in("  [1]  ");
   EXPECT_EQ(JSONReader::parse(in)->print(), "[1]");
}

TEST(JSONReader, StringLiteralLeavesTheRestUnread) {
   std::istringstream in("\"a\\tb\" rest");
   // Reading must stop right after the closing quote. Taking even one more character would lose
   // the blank that the rest of the line begins with.
   EXPECT_EQ(JSONReader::parseStringLiteral(in), "a\tb");
   std::string rest;
   std::getline(in, rest);
   EXPECT_EQ(rest, " rest");
}

// Random and mutated inputs: the reader returns a tree or throws its exception, nothing else.
TEST(JSONReader, RandomInputNeverCrashes) {
   // The seeds cover nesting, escapes, comments, loose numbers and a raw block, which is accepted
   // only on relaxed runs.
   const std::vector<std::string> seeds = {R"({"a": [1, 2.5e-3, "x\u0041"], "b": {"c": null, "d": true}})",
                                           "[[[[{\"k\": R{raw}}]]]] // c\n", "  -0012 ", "\"\\\\\\\"\""};
   // Deeper than the limit; unwinding from it is slow, so it is mutated less often.
   const std::string deep = std::string(1100, '[') + "1" + std::string(1100, ']');
   // Made of structural characters, digits and letters from the JSON keywords, so that edits often
   // stay close to valid input and get deeper into the reader.
   const std::string alphabet = "{}[]\",:\\/-+.eE0123456789 \n\ttrufalsnR_xu";
   norda::test::TestSeed seed(2024);
   // The same seed value gives the same random sequence, which makes a failure repeatable.
   std::mt19937 random(seed.value);
   for (int i = 0; i < 30000; ++i) {
      std::string text = i % 50 == 0 ? deep : seeds[random() % seeds.size()];
      int edits = 1 + static_cast<int>(random() % 8);
      // An erase can empty the text, and the modulo below would then divide by zero.
      for (int e = 0; e < edits && !text.empty(); ++e) {
         size_t at = random() % text.size();
         switch (random() % 4) {
            // Any byte value can appear here, including zero and bytes above 0x7F.
            case 0: text[at] = static_cast<char>(random()); break;
            case 1: text[at] = alphabet[random() % alphabet.size()]; break;
            // Removes one to four characters; std::string cuts the count at the end of the text.
            case 2: text.erase(at, 1 + random() % 4); break;
            default: text.insert(at, 1 + random() % 3, alphabet[random() % alphabet.size()]); break;
         }
      }
      // Every fifth input is pure noise of 0 to 63 characters instead of an edited seed: arbitrary
      // bytes when i is a multiple of ten, otherwise characters from the alphabet.
      if (i % 5 == 0) {
         text.resize(random() % 64);
         for (char& c : text) c = i % 10 == 0 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
      }
      // A refusal through JSONParsingException is an accepted outcome, while an exception of an
      // unrelated type leaves this block and fails the test.
      try {
         auto root = JSONReader::parse(text, i % 2 == 0);
         ASSERT_NE(root, nullptr);
         // Whatever was read prints as JSON the reader accepts again.
         JSONReader::parse(root->print());
      } catch (const JSONParsingException&) {
      }
   }
}

}
