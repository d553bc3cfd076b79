// Tests of the type properties and the type-factory registries: dispatch, exact names and their errors.
#include "rts/rvx/data/TypeFactory.hpp"

#include "rts/rvx/data/TypedValue.hpp"

#include <gtest/gtest.h>

namespace norda::rvx {
namespace {

// Registers naming and creating functions in a typefactory and looks them up through property
// maps. A factory is built with the name of one property; that property's value in the map selects
// the registration, and the whole map is then passed to the chosen function. Lookups that fail
// raise a range error whose code tells the operation and the cause apart. The last test goes
// through the two shared registries, where the family factory hands over to the builtin one.
PropertyMap properties(std::initializer_list<std::pair<const std::u16string, std::u16string>> entries) {
   return PropertyMap(entries);
}

// A registration whose functions say which name they were registered under.
void registerNamed(typefactory& factory, const std::u16string& name, const std::u16string& result, int32_t width) {
   // Both functions capture by value, because the factory calls them after this helper's arguments
   // are gone.
   factory.register_type(
      name, [result](const PropertyMap&) { return result; },
      [width](const PropertyMap&) { return std::make_unique<usrtype>(width); });
}

TEST(TypeProperties, KeepsOneValuePerName) {
   // As a signed 16-bit number 0xFFFF would be -1 and sort ahead of the other names; the check
   // below needs it to come last.
   PropertyMap p = properties({{u"factory", u"usr"}, {u"builtin", u"tiny"}, {u"\xFFFF", u"high"}});
   p[u"builtin"] = u"long";
   ASSERT_NE(findProperty(p, u"builtin"), nullptr);
   EXPECT_EQ(*findProperty(p, u"builtin"), u"long");
   EXPECT_EQ(*findProperty(p, u"factory"), u"usr");
   // Code units compare as unsigned.
   EXPECT_EQ(p.rbegin()->second, u"high");
   // Names match exactly, so a different case finds nothing and gives a null pointer.
   EXPECT_EQ(findProperty(p, u"Builtin"), nullptr);
}

struct LookupFailure {
   const char* name;
   PropertyMap input;
   // Selects createtype when true and nametype when false.
   bool create;
   int code;
   const char* message;
};

class TypeFactoryFailure : public testing::TestWithParam<LookupFailure> {};

TEST_P(TypeFactoryFailure, RaisesTheRangeErrorOfTheOperation) {
   // Only "tiny" is registered, under the property "builtin"; every case misses either that
   // property or that value.
   typefactory factory(u"builtin");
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
      // The whole text is compared, so what() carries the context alone, without the code.
      EXPECT_STREQ(error.what(), c.message);
   }
   // The failure changed nothing.
   EXPECT_EQ(factory.nametype(properties({{u"builtin", u"tiny"}})), u"tinyint");
}

// Each operation has one code for a missing property and the next one for an unregistered value:
// 40686 and 40687 for creating, 40688 and 40689 for naming. NameWithoutProperty does contain the
// value "tiny", but under another property, so it counts as missing.
INSTANTIATE_TEST_SUITE_P(Lookups, TypeFactoryFailure,
   testing::Values(LookupFailure{"NameWithoutProperty", properties({{u"factory", u"tiny"}}), false, 40688, "typefactory::nametype key"},
      LookupFailure{"NameOfUnregisteredValue", properties({{u"builtin", u"short"}}), false, 40689, "typefactory::nametype value"},
      LookupFailure{"CreateWithoutProperty", properties({}), true, 40686, "typefactory::createtype key"},
      LookupFailure{"CreateOfUnregisteredValue", properties({{u"builtin", u"short"}}), true, 40687, "typefactory::createtype value"},
      LookupFailure{"CaseCounts", properties({{u"builtin", u"Tiny"}}), false, 40689, "typefactory::nametype value"},
      LookupFailure{"TrailingBlankCounts", properties({{u"builtin", u"tiny "}}), true, 40687, "typefactory::createtype value"}),
   [](const auto& info) { return std::string(info.param.name); });

// The two registrations differ in both name and width, so an entry of which only one function was
// replaced would fail one of the checks.
TEST(TypeFactory, RegisteringAgainReplacesBothFunctions) {
   typefactory factory(u"builtin");
   registerNamed(factory, u"long", u"first", 1);
   registerNamed(factory, u"long", u"second", 4);
   PropertyMap p = properties({{u"builtin", u"long"}});
   EXPECT_EQ(factory.nametype(p), u"second");
   EXPECT_EQ(factory.createtype(p)->width, 4);
}

TEST(TypeFactory, FunctionsReceiveAllProperties) {
   typefactory factory(u"builtin");
   const PropertyMap* seen = nullptr;
   // The lambdas refer to locals of the test, which is fine because the factory does not outlive
   // them.
   factory.register_type(
      u"varchar", [&](const PropertyMap& p) { return *findProperty(p, u"collation"); },
      [&](const PropertyMap& p) {
         seen = &p;
         return std::make_unique<usrtype>(2);
      });
   PropertyMap p = properties({{u"collation", u"binary"}, {u"builtin", u"varchar"}, {u"min-value", u"extra"}});
   EXPECT_EQ(factory.nametype(p), u"binary");
   EXPECT_EQ(factory.createtype(p)->width, 2);
   // The same address shows that the function gets the caller's map itself and not a copy.
   EXPECT_EQ(seen, &p);
}

// The factory neither wraps nor translates what a registered function throws, even when the
// exception is a plain standard one.
TEST(TypeFactory, ErrorsOfRegisteredFunctionsPassThrough) {
   typefactory factory(u"builtin");
   factory.register_type(
      u"oid", [](const PropertyMap&) -> std::u16string { throw RVX_RuntimeError("naming failed", 7); },
      [](const PropertyMap&) -> std::unique_ptr<usrtype> { throw std::length_error("too long"); });
   PropertyMap p = properties({{u"builtin", u"oid"}});
   EXPECT_THROW(factory.nametype(p), RVX_RuntimeError);
   EXPECT_THROW(factory.createtype(p), std::length_error);
}

TEST(TypeFactory, BuiltinFamilyForwardsToTheBuiltinRegistry) {
   // This goes into the shared builtin registry and is not undone. Running it again does no harm,
   // since registering a name twice replaces the entry.
   registerNamed(builtinTypeFactory(), u"tiny", u"tinyint", 1);
   EXPECT_EQ(&familyTypeFactory(), &familyTypeFactory());
   PropertyMap tiny = properties({{typeFamilyProperty, u"builtin"}, {builtinTypeNameProperty, u"tiny"}});
   EXPECT_EQ(familyTypeFactory().nametype(tiny), u"tinyint");
   EXPECT_EQ(familyTypeFactory().createtype(tiny)->width, 1);
   try {
      // The family is found, so the error comes from the second lookup, in the builtin registry,
      // and reads the same as a direct call there.
      familyTypeFactory().createtype(properties({{typeFamilyProperty, u"builtin"}}));
      FAIL() << "no error";
   } catch (const RVX_RangeError& error) {
      EXPECT_EQ(error.getCode(), 40686);
      EXPECT_STREQ(error.what(), "typefactory::createtype key");
   }
}

}
}
