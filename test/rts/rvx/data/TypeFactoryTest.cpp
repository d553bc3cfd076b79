// Tests of the type properties and the type-factory registries: dispatch, exact names and their errors.
#include "rts/rvx/data/TypeFactory.hpp"

#include "rts/rvx/data/TypedValue.hpp"

#include <gtest/gtest.h>

namespace norda::rvx {
namespace {

typeproperties properties(std::initializer_list<std::pair<uint32_t, std::u16string>> entries) {
   typeproperties result;
   for (auto& [number, value] : entries) result.set(number, value);
   return result;
}

// A registration whose functions say which name they were registered under.
void registerNamed(typefactory& factory, const std::u16string& name, const std::u16string& result, int32_t width) {
   factory.registertype(
      name, [result](const typeproperties&) { return result; },
      [width](const typeproperties&) { return std::make_unique<usrtype>(width); });
}

TEST(TypeProperties, KeepsOneValuePerNumber) {
   typeproperties p = properties({{54, u"usr"}, {8, u"tiny"}, {0xFFFFFFFF, u"high"}, {8, u"long"}});
   ASSERT_NE(p.find(8), nullptr);
   EXPECT_EQ(*p.find(8), u"long");
   EXPECT_EQ(*p.find(54), u"usr");
   // Numbers compare as unsigned.
   EXPECT_EQ(*p.find(0xFFFFFFFF), u"high");
   EXPECT_EQ(p.find(9), nullptr);
}

struct LookupFailure {
   const char* name;
   typeproperties input;
   bool create;
   int code;
   const char* message;
};

class TypeFactoryFailure : public testing::TestWithParam<LookupFailure> {};

TEST_P(TypeFactoryFailure, RaisesTheRangeErrorOfTheOperation) {
   typefactory factory(8);
   registerNamed(factory, u"tiny", u"tinyint", 1);
   const LookupFailure& c = GetParam();
   try {
      if (c.create)
         factory.createtype(c.input);
      else
         factory.nametype(c.input);
      FAIL() << "no error";
   } catch (const RVX_RangeError& error) {
      EXPECT_EQ(error.getCode(), c.code);
      EXPECT_STREQ(error.what(), c.message);
   }
   // The failure changed nothing.
   EXPECT_EQ(factory.nametype(properties({{8, u"tiny"}})), u"tinyint");
}

INSTANTIATE_TEST_SUITE_P(Lookups, TypeFactoryFailure,
   testing::Values(LookupFailure{"NameWithoutProperty", properties({{54, u"tiny"}}), false, 40688, "typefactory::nametype key"},
      LookupFailure{"NameOfUnregisteredValue", properties({{8, u"short"}}), false, 40689, "typefactory::nametype value"},
      LookupFailure{"CreateWithoutProperty", properties({}), true, 40686, "typefactory::createtype key"},
      LookupFailure{"CreateOfUnregisteredValue", properties({{8, u"short"}}), true, 40687, "typefactory::createtype value"},
      LookupFailure{"CaseCounts", properties({{8, u"Tiny"}}), false, 40689, "typefactory::nametype value"},
      LookupFailure{"TrailingBlankCounts", properties({{8, u"tiny "}}), true, 40687, "typefactory::createtype value"}),
   [](const auto& info) { return std::string(info.param.name); });

TEST(TypeFactory, RegisteringAgainReplacesBothFunctions) {
   typefactory factory(8);
   registerNamed(factory, u"long", u"first", 1);
   registerNamed(factory, u"long", u"second", 4);
   typeproperties p = properties({{8, u"long"}});
   EXPECT_EQ(factory.nametype(p), u"second");
   EXPECT_EQ(factory.createtype(p)->width, 4);
}

TEST(TypeFactory, FunctionsReceiveAllProperties) {
   typefactory factory(8);
   const typeproperties* seen = nullptr;
   factory.registertype(
      u"varchar", [&](const typeproperties& p) { return *p.find(3); },
      [&](const typeproperties& p) {
         seen = &p;
         return std::make_unique<usrtype>(2);
      });
   typeproperties p = properties({{3, u"collation"}, {8, u"varchar"}, {90, u"extra"}});
   EXPECT_EQ(factory.nametype(p), u"collation");
   EXPECT_EQ(factory.createtype(p)->width, 2);
   EXPECT_EQ(seen, &p);
}

TEST(TypeFactory, ErrorsOfRegisteredFunctionsPassThrough) {
   typefactory factory(8);
   factory.registertype(
      u"oid", [](const typeproperties&) -> std::u16string { throw RVX_RuntimeError("naming failed", 7); },
      [](const typeproperties&) -> std::unique_ptr<usrtype> { throw std::length_error("too long"); });
   typeproperties p = properties({{8, u"oid"}});
   EXPECT_THROW(factory.nametype(p), RVX_RuntimeError);
   EXPECT_THROW(factory.createtype(p), std::length_error);
}

TEST(TypeFactory, BuiltinFamilyForwardsToTheBuiltinRegistry) {
   registerNamed(builtinTypeFactory(), u"tiny", u"tinyint", 1);
   EXPECT_EQ(&familyTypeFactory(), &familyTypeFactory());
   typeproperties tiny = properties({{typeFamilyProperty, u"builtin"}, {builtinTypeNameProperty, u"tiny"}});
   EXPECT_EQ(familyTypeFactory().nametype(tiny), u"tinyint");
   EXPECT_EQ(familyTypeFactory().createtype(tiny)->width, 1);
   try {
      familyTypeFactory().createtype(properties({{typeFamilyProperty, u"builtin"}}));
      FAIL() << "no error";
   } catch (const RVX_RangeError& error) {
      EXPECT_EQ(error.getCode(), 40686);
      EXPECT_STREQ(error.what(), "typefactory::createtype key");
   }
}

}
}
