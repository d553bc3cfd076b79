// Tests of the JSON writers: styles, misuse, escaping, doubles, raw text, placeholders, suppression.
#include "infra/util/JSONWriter.hpp"

#include "infra/util/LeanStringStream.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using norda::JSONDocWriter;
using norda::JSONWriter;
using Style = JSONWriter::Style;
using AllowOverride = JSONWriter::AllowOverride;

struct StyleCase {
   const char* name;
   Style style;
   const char* text;
};

class WriterStyles : public testing::TestWithParam<StyleCase> {};

TEST_P(WriterStyles, WritesObjectWithNestedArray) {
   norda::LeanStringStream<64> out;
   // Overrides are allowed, so the style passed to each begin call decides the layout and not the
   // Compact given here.
   JSONWriter w(out, AllowOverride::Yes, Style::Compact);
   // Each begin call returns a state that has to be handed to the matching end call.
   auto outer = w.beginObject(GetParam().style);
   w.objectEntry("a");
   w.intValue(1);
   w.objectEntry("b");
   w.stringValue("x");
   w.objectEntry("c");
   auto inner = w.beginArray(GetParam().style);
   w.boolValue(true);
   w.nullValue();
   w.endArray(inner);
   w.objectEntry("e");
   // An empty object is written as {} in all three styles, without a line break even in Pretty.
   w.endObject(w.beginObject(GetParam().style));
   w.endObject(outer);
   EXPECT_EQ(out.view(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterStyles,
                         testing::Values(StyleCase{"Compact", Style::Compact, R"({"a":1,"b":"x","c":[true,null],"e":{}})"},
                                         StyleCase{"SingleLine", Style::SingleLine, R"({"a": 1, "b": "x", "c": [true, null], "e": {}})"},
                                         StyleCase{"Pretty", Style::Pretty,
                                                   "{\n  \"a\": 1,\n  \"b\": \"x\",\n  \"c\": [\n    true,\n    null\n  ],\n  \"e\": {}\n}"}),
                         [](const testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.name); });

TEST(JSONWriter, SingleLineArrayInsidePrettyObject) {
   norda::LeanStringStream<64> out;
   JSONWriter w(out, AllowOverride::Yes, Style::Pretty);
   auto outer = w.beginObject(Style::Pretty);
   w.objectEntry("k");
   auto inner = w.beginArray(Style::SingleLine);
   w.intValue(1);
   w.intValue(2);
   // Closing the inner array brings back the layout of the outer object, so the next key goes on
   // its own indented line.
   w.endArray(inner);
   w.objectEntry("n");
   w.uintValue(3);
   w.endObject(outer);
   EXPECT_EQ(out.view(), "{\n  \"k\": [1, 2],\n  \"n\": 3\n}");
}

TEST(JSONWriter, OverrideNoKeepsConstructionStyle) {
   norda::LeanStringStream<64> out;
   // With overrides refused, the Pretty requests below are ignored and the whole document stays
   // compact.
   JSONWriter w(out, AllowOverride::No, Style::Compact);
   auto s = w.beginObject(Style::Pretty);
   w.objectEntry("a");
   auto a = w.beginArray(Style::Pretty);
   w.intValue(1);
   w.intValue(2);
   w.endArray(a);
   w.endObject(s);
   EXPECT_EQ(out.view(), R"({"a":[1,2]})");
}

TEST(JSONWriter, MisuseThrowsAndChangesNothing) {
   norda::LeanStringStream<64> out;
   JSONWriter top(out, AllowOverride::Yes, Style::Compact);
   top.intValue(1);
   // A document holds one top-level value, so a second value or a key after it is refused.
   EXPECT_THROW(top.intValue(2), JSONWriter::Exception);
   EXPECT_THROW(top.objectEntry("k"), JSONWriter::Exception);

   norda::LeanStringStream<64> out2;
   JSONWriter w(out2, AllowOverride::Yes, Style::Compact);
   auto o = w.beginObject(Style::Compact);
   // Inside an object a value needs a key first, and a container can only be closed by the end
   // call of its own kind.
   EXPECT_THROW(w.intValue(1), JSONWriter::Exception);
   EXPECT_THROW(w.endArray(o), JSONWriter::Exception);
   w.objectEntry("a");
   // Once a key is written its value is due: neither another key nor the end of the object is
   // accepted before it.
   EXPECT_THROW(w.objectEntry("b"), JSONWriter::Exception);
   EXPECT_THROW(w.endObject(o), JSONWriter::Exception);
   auto a = w.beginArray(Style::Compact);
   EXPECT_THROW(w.objectEntry("c"), JSONWriter::Exception);
   EXPECT_THROW(w.endObject(a), JSONWriter::Exception);
   w.endArray(a);
   w.endObject(o);
   // The refused calls left no trace in the text, and the writer could still be used to finish the
   // document.
   EXPECT_EQ(out2.view(), R"({"a":[]})");
   EXPECT_THROW(w.nullValue(), JSONWriter::Exception);
}

TEST(JSONWriter, EscapesControlBytesOnly) {
   // The explicit length of 14 keeps the final zero byte in the text.
   std::string text("\x01\t\x1f\x7f\xc3\xa9\"\\/\b\f\n\r\0", 14);
   EXPECT_EQ(JSONWriter::quote(text), std::string("\"\\u0001\\t\\u001f\x7f\xc3\xa9\\\"\\\\/\\b\\f\\n\\r\\u0000\""));
   EXPECT_EQ(JSONWriter::quote(""), "\"\"");
}

TEST(JSONWriter, Doubles) {
   struct Case {
      double value;
      const char* text;
   };
   const double inf = std::numeric_limits<double>::infinity();
   // JSON has no NaN or infinity, so these become null. Finite values get six significant digits,
   // which rounds 123456.7 to 123457 and turns 1e6 into exponent form.
   for (const Case& c : {Case{std::nan(""), "null"}, Case{inf, "null"}, Case{-inf, "null"}, Case{0.1, "0.1"}, Case{1e6, "1e+06"},
                         Case{123456.7, "123457"}, Case{-0.0, "-0"}, Case{0.00001, "1e-05"}}) {
      norda::LeanStringStream<32> out;
      JSONWriter w(out, AllowOverride::Yes, Style::Compact);
      w.doubleValue(c.value);
      EXPECT_EQ(out.view(), c.text);
   }
}

TEST(JSONWriter, PendingStreamWidthDoesNotPadStructure) {
   norda::LeanStringStream<32> out;
   JSONWriter w(out, AllowOverride::Yes, Style::SingleLine);
   auto a = w.beginArray(Style::SingleLine);
   // A width left pending on the stream would pad the next formatted item, so the writer must not
   // let it reach brackets, separators or keywords.
   out.setWidth(8);
   w.boolValue(true);
   w.nullValue();
   w.endArray(a);
   EXPECT_EQ(out.view(), "[true, null]");
}

TEST(JSONWriter, RawJsonDropsLineFeedsUnlessPretty) {
   const char raw[] = "{\n  \"x\": 1\r\n}";
   norda::LeanStringStream<32> compact;
   JSONWriter c(compact, AllowOverride::Yes, Style::Compact);
   auto a = c.beginArray(Style::Compact);
   // The size leaves out the terminating zero of the array. Only line feeds are dropped, so the
   // indentation and the carriage return remain, and the comma between elements is still added.
   c.jsonValue(raw, sizeof(raw) - 1);
   c.jsonValue("2", 1);
   c.endArray(a);
   EXPECT_EQ(compact.view(), "[{  \"x\": 1\r},2]");
   norda::LeanStringStream<32> pretty;
   JSONWriter p(pretty, AllowOverride::Yes, Style::Pretty);
   p.jsonValue(raw, sizeof(raw) - 1);
   EXPECT_EQ(pretty.view(), raw);
}

TEST(JSONWriter, PlaceholderOffsetsTakeInsertedValues) {
   norda::LeanStringStream<32> out;
   JSONWriter w(out, AllowOverride::Yes, Style::Compact);
   auto o = w.beginObject(Style::Compact);
   w.objectEntry("n");
   // Writes no value but returns the byte offset where one belongs: {"n": takes 5 bytes, so the
   // first offset is 5.
   uint64_t first = w.placeholderValue();
   w.objectEntry("m");
   uint64_t second = w.placeholderValue();
   w.endObject(o);
   EXPECT_EQ(first, 5u);
   auto& buffer = out.getBuffer();
   // The later offset is filled first, because inserting at the earlier one would shift everything
   // after it.
   buffer.insert(buffer.begin() + static_cast<ptrdiff_t>(second), {'7'});
   buffer.insert(buffer.begin() + static_cast<ptrdiff_t>(first), {'4', '2'});
   EXPECT_EQ(out.view(), R"({"n":42,"m":7})");
}

TEST(JSONDocWriter, SuppressedWritesNothing) {
   norda::LeanStringStream<32> out;
   JSONDocWriter doc(out, AllowOverride::Yes, Style::Compact);
   doc.suppressed = true;
   auto s = doc.beginObject(Style::Compact);
   // Two values without keys and a mismatched end call would throw on an active writer; while
   // suppressed, the order of calls is not checked.
   doc.intValue(1);
   doc.intValue(2);
   doc.endArray(s);
   doc.objectEntry("x");
   EXPECT_EQ(doc.placeholderValue(), 0u);
   EXPECT_EQ(out.size(), 0u);
   doc.suppressed = false;
   // This is accepted as the first top-level value, which shows that the suppressed calls did not
   // advance the writer's state.
   doc.stringValue("y");
   EXPECT_EQ(out.view(), "\"y\"");
}

}
