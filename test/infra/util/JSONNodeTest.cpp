// Tests of the JSON node tree: type checks, lookups, conversions, printing, cloning, destruction.
#include "infra/util/JSONNode.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "JSONTestSupport.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

using norda::JSONArrayRange;
using norda::JSONException;
using norda::test::errorOf;
using norda::JSONNode;

std::unique_ptr<JSONNode> parse(std::string_view text) { return norda::JSONReader::parse(text); }

TEST(JSONNode, TypeChecksCompareExactTypes) {
   auto root = parse(R"({"flag": false, "list": [1]})");
   const JSONNode& flag = root->findChild("flag");
   // True and False are separate node types, but messages call both a JSON boolean, so this
   // mismatch shows the same words on both sides.
   EXPECT_EQ(errorOf([&] { flag.checkJSONType(JSONNode::True); }),
             "unexpected JSON type for key 'flag': received JSON boolean, expected: JSON boolean");
   EXPECT_FALSE(flag.readBool());
   EXPECT_EQ(errorOf([&] { root->checkJSONType(JSONNode::Array); }), "unexpected JSON type: received JSON object, expected: JSON array");
   // Unlike checkJSONType, this message leaves out the key, although the node has one.
   EXPECT_EQ(errorOf([&] { root->findChild("list").checkSimpleType(); }),
             "unexpected JSON type: received JSON array, expected boolean, number, string or null");
   EXPECT_EQ(errorOf([&] { root->findChild("list").firstChild->readBool(); }), "boolean expected");
   // Looking up a key in an array is refused as a type error instead of being reported as a
   // missing entry.
   EXPECT_EQ(errorOf([&] { root->findChild("list").findChild("x"); }),
             "unexpected JSON type for key 'list': received JSON array, expected: JSON object");
   EXPECT_EQ(errorOf([&] { root->findChild("list").firstChild->readString(); }),
             "unexpected JSON type: received JSON number, expected: JSON string");
}

TEST(JSONNode, LookupsReturnFirstMatchCaseSensitively) {
   // Repeated keys stay separate children, hence the size of 3, and a lookup stops at the first
   // one in document order.
   auto root = parse(R"({"a": 1, "A": 2, "a": 3})");
   EXPECT_EQ(root->findChild("a").readInt(), 1);
   EXPECT_EQ(root->findChild("A").readInt(), 2);
   EXPECT_EQ(root->size(), 3u);
   EXPECT_EQ(root->tryFindChild("b"), nullptr);
   EXPECT_EQ(errorOf([&] { root->findChild("b"); }), "entry b missing");
}

TEST(JSONNode, NumberConversions) {
   struct Case {
      const char* text;
      int64_t integer;
      double real;
   };
   const int64_t max = std::numeric_limits<int64_t>::max();
   const int64_t min = std::numeric_limits<int64_t>::min();
   // readInt takes the leading integer digits and ignores a fraction or exponent, so "1e3" is 1 as
   // an integer but 1000 as a double. Values outside the int64_t range are clamped:
   // 9223372036854775808, one above the maximum, gives the maximum. An unfinished exponent is
   // dropped, and a number too large for a double becomes infinity. The comparison treats -0.0 and
   // 0.0 as equal, so the sign of zero is not checked here.
   for (const Case& c : {Case{"12.7", 12, 12.7}, Case{"1e3", 1, 1000}, Case{"-0", 0, -0.0}, Case{"12345678901234567890", max, 1.2345678901234567e19},
                         Case{"-12345678901234567890", min, -1.2345678901234567e19}, Case{"9223372036854775807", max, 9.223372036854775807e18},
                         Case{"-9223372036854775808", min, -9.223372036854775808e18}, Case{"9223372036854775808", max, 9.223372036854775808e18},
                         Case{"1e", 1, 1}, Case{"-.", 0, 0}, Case{"1e999", 1, std::numeric_limits<double>::infinity()}}) {
      JSONNode n(JSONNode::Number, c.text);
      EXPECT_EQ(n.readInt(), c.integer) << c.text;
      EXPECT_EQ(n.readDouble(), c.real) << c.text;
   }
}

TEST(JSONNode, AsStringAndPrint) {
   auto root = parse(R"({"a": 1.50, "b": [true, null, "x\ty"], "c": {}, "d": false})");
   // A number keeps its source text, so the trailing zero survives; going through a double would
   // lose it.
   EXPECT_EQ(root->findChild("a").asString(), "1.50");
   // The second element is the null, whose string form is empty and not the word null.
   EXPECT_EQ(root->findChild("b").firstChild->nextSibling->asString(), "");
   EXPECT_EQ(root->findChild("d").asString(), "false");
   // Arrays and objects give their printed JSON. The tab was decoded on reading and is escaped
   // again here.
   EXPECT_EQ(root->asString(), R"({"a": 1.50, "b": [true, null, "x\ty"], "c": {}, "d": false})");
   EXPECT_EQ(root->findChild("b").print(), R"([true, null, "x\ty"])");
}

TEST(JSONNode, PrintGivesValidJsonForLooseNumbers) {
   // Printing repairs what strict JSON forbids: a leading plus and surplus zeros go, a dot or
   // exponent without digits is dropped, and a bare fraction gets a zero in front. For example,
   // 007.25e-3 becomes 7.25e-3, while 1.5E+3 is already valid and stays untouched.
   auto root = parse("[+5, -0012, 1., -.5, 1e, 1E+, 007.25e-3, 0, -0, 1.5E+3]");
   EXPECT_EQ(root->print(), "[5, -12, 1, -0.5, 1, 1, 7.25e-3, 0, -0, 1.5E+3]");
   JSONNode notANumber(JSONNode::Number, "nan");
   // Text that cannot be made into a number is printed as a string, which keeps the output valid
   // JSON.
   EXPECT_EQ(notANumber.print(), "\"nan\"");
}

TEST(JSONNode, WritingANodeFollowsTheWriterStyle) {
   auto root = parse(R"({"a": [1, {"b": 2}], "c": {}})");
   norda::LeanStringStream<64> out;
   norda::JSONWriter w(out, norda::JSONWriter::AllowOverride::No, norda::JSONWriter::Style::Pretty);
   w.jsonValue(*root);
   EXPECT_EQ(out.view(), "{\n  \"a\": [\n    1,\n    {\n      \"b\": 2\n    }\n  ],\n  \"c\": {}\n}");
}

TEST(JSONNode, CloneCopiesSubtreeAndFollowingSiblings) {
   auto root = parse(R"({"a": 1, "b": [2, {"x": "y"}], "c": 3})");
   // The clone takes the node, its subtree and the siblings after it, here "c", but not "a" before
   // it. Printing the copy still shows only the node itself.
   JSONNode copy = root->findChild("b").clone();
   EXPECT_EQ(copy.key, "b");
   EXPECT_EQ(copy.print(), R"([2, {"x": "y"}])");
   ASSERT_NE(copy.nextSibling, nullptr);
   EXPECT_EQ(copy.nextSibling->key, "c");
   EXPECT_EQ(copy.nextSibling->nextSibling, nullptr);
   EXPECT_EQ(root->clone().print(), root->print());
}

TEST(JSONNode, DestructureObject) {
   auto root = parse(R"({"a": 1, "b": [2]})");
   JSONNode* object = root.get();
   // The members are unlinked from each other, so each has an empty nextSibling, and they come
   // back in document order with their keys. Despite the std::move, root still owns the same
   // object node afterwards, now without children.
   auto members = JSONNode::destructureObject(std::move(root));
   ASSERT_EQ(members.size(), 2u);
   EXPECT_EQ(members[0].first, "a");
   EXPECT_EQ(members[0].second->readInt(), 1);
   EXPECT_EQ(members[0].second->nextSibling, nullptr);
   EXPECT_EQ(members[1].second->key, "b");
   EXPECT_EQ(root.get(), object);
   EXPECT_EQ(root->firstChild, nullptr);
   EXPECT_TRUE(JSONNode::destructureObject(parse("{}")).empty());
   EXPECT_TRUE(JSONNode::destructureObject(nullptr).empty());
   EXPECT_THROW(JSONNode::destructureObject(parse("[]")), JSONException);
}

TEST(JSONNode, SizeAndArrayRange) {
   auto root = parse(R"({"e": [], "s": "t", "l": [1, 2, 3]})");
   EXPECT_EQ(root->findChild("e").size(), 0u);
   EXPECT_EQ(errorOf([&] { root->findChild("s").size(); }), "unexpected JSON type: received JSON string, expected: JSON array or JSON object");
   JSONArrayRange empty(root->findChild("e"));
   // The range walks sibling pointers, so an empty array begins at the null end marker.
   EXPECT_EQ(empty.begin(), nullptr);
   EXPECT_EQ(empty.size(), 0u);
   EXPECT_EQ(JSONArrayRange(root->findChild("l")).size(), 3u);
   EXPECT_EQ(errorOf([&] { JSONArrayRange range(*root); }), "array expected");
   int visits = 0;
   // Only direct children are visited: three members, without descending into the elements of "l".
   root->iterateChildren([&](JSONNode&) { ++visits; });
   EXPECT_EQ(visits, 3);
}

TEST(JSONNode, MakeNodes) {
   JSONNode s = JSONNode::makeStringNode("x");
   EXPECT_EQ(s.type, JSONNode::String);
   EXPECT_EQ(s.readString(), "x");
   EXPECT_EQ(JSONNode::makeNullNode().type, JSONNode::Null);
}

TEST(JSONNode, HugeTreesAreFreedPrintedAndClonedWithoutRecursion) {
   // A hundred thousand nested arrays and a million-element array.
   auto nested = std::make_unique<JSONNode>(JSONNode::Array);
   JSONNode* innermost = nested.get();
   for (int i = 0; i < 100000; ++i) {
      // The tree is linked by hand because the reader refuses nesting this deep. Freeing such a
      // chain by plain member destruction would use stack for every level.
      innermost->firstChild = std::make_unique<JSONNode>(JSONNode::Array);
      innermost = innermost->firstChild.get();
   }
   // There are 100001 arrays, the outer one included, with two brackets each.
   EXPECT_EQ(nested->print().size(), 200002u);
   JSONNode copy = nested->clone();
   // The copy outlives its source, so it must own all of its nodes; it is itself freed at the end
   // of the test.
   nested.reset();
   auto wide = std::make_unique<JSONNode>(JSONNode::Array);
   // Keeping a pointer to the last empty link makes each append constant time, without walking the
   // list again.
   std::unique_ptr<JSONNode>* tail = &wide->firstChild;
   for (int i = 0; i < 1000000; ++i) {
      *tail = std::make_unique<JSONNode>(JSONNode::Null);
      tail = &(*tail)->nextSibling;
   }
   EXPECT_EQ(wide->size(), 1000000u);
   wide.reset();
}

TEST(JSONNode, MoveAssignmentFromOwnSubtree) {
   // The source is owned by the target, so the assignment must take over its contents before the
   // old children are freed. The sibling link moves along too, which is why 3 ends up as the next
   // sibling of the root.
   auto root = parse(R"([[1, [2]], 3])");
   *root = std::move(*root->firstChild);
   EXPECT_EQ(root->print(), "[1, [2]]");
   EXPECT_EQ(root->nextSibling->print(), "3");
}

}
