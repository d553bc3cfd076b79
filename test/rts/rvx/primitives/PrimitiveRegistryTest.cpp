// Tests of primitive naming, the registry's signature lists and the result-property rules.
#include "rts/rvx/primitives/Primitive.hpp"
#include "rts/rvx/primitives/PrimitiveResult.hpp"
#include "rts/rvx/types/Builtin.hpp"

#include <gtest/gtest.h>

namespace norda::rvx {
namespace {

// Checks how a primitive's full name and its signature key are built, what the registry finds for
// a signature, and which properties a result takes from its type, its operands or a rule. The
// kernel here does no work and hands back the row count; it only gives the registrations something
// to point at. Registrations go through the shared registry instance and are compared by address,
// while the result tests set up the type system first and then ask primitives and rules directly.
uint32_t noKernel(uint32_t count, output_column, input_column, input_column, const uint32_t*) {
   return count;
}

TEST(Primitive, NamesLeaveOutAResultEqualToTheOperation) {
   struct Case {
      primitive p;
      const char16_t* name;
      const char16_t* key;
   };
   // Here operation and result are both "tiny", so the word appears once. The comparison takes
   // whole words: "ab" with "abc" keeps both, in either order. An "oid" operand is spelled "uidx"
   // in the name but stays "oid" in the key.
   Case cases[] = {{{u"map", u"tiny", u"tiny", {{u"short", u"col"}}}, u"map_tiny_short_col", u"tiny_short_col"},
      {{u"map", u"eq", u"bit", {{u"bit", u"col"}, {u"bit", u"col"}}}, u"map_eq_bit_bit_col_bit_col", u"eq_bit_col_bit_col"},
      {{u"sel", u"eq", u"ulng", {{u"bit", u"col"}, {u"bit", u"col"}}}, u"sel_eq_ulng_bit_col_bit_col", u"eq_bit_col_bit_col"},
      {{u"map", u"fetch", u"uchr", {{u"ulng", u"col"}, {u"uchr", u"col"}}}, u"map_fetch_uchr_ulng_col_uchr_col",
         u"fetch_ulng_col_uchr_col"},
      {{u"agg", u"sum", u"long", {{u"short", u"col"}, {u"oid", u"val"}}}, u"agg_sum_long_short_col_uidx_val", u"sum_short_col_oid_val"},
      {{u"map", u"ab", u"abc", {{u"tiny", u"vir"}}}, u"map_ab_abc_tiny_vir", u"ab_tiny_vir"},
      {{u"map", u"abc", u"ab", {{u"tiny", u"vir"}}}, u"map_abc_ab_tiny_vir", u"abc_tiny_vir"}};
   for (const Case& c : cases) {
      EXPECT_EQ(c.p.unique_name(), c.name);
      // The key is made from operation and operands alone, so the "map" and "sel" forms of "eq"
      // share one key despite different results.
      EXPECT_EQ(primitive_registry::signature_key(c.p.op, c.p.operands), c.key);
   }
}

TEST(PrimitiveRegistry, KeepsEveryRegistrationOfASignatureInOrder) {
   const auto& first = registerKernel<binary_kernel>(u"map", u"testop", u"bit", {{u"bit", u"col"}, {u"bit", u"col"}}, &noKernel);
   const auto& second = registerKernel<binary_kernel>(u"sel", u"testop", u"ulng", {{u"bit", u"col"}, {u"bit", u"col"}}, &noKernel);
   const auto& again = registerKernel<binary_kernel>(u"map", u"testop", u"bit", {{u"bit", u"col"}, {u"bit", u"col"}}, &noKernel);
   auto found = primitive_registry::instance().find(u"testop", {{u"bit", u"col"}, {u"bit", u"col"}});
   // Pointers are compared, so the third registration must be an entry of its own although it
   // repeats the first one exactly.
   EXPECT_EQ(found, (std::vector<const primitive*>{&first, &second, &again}));
   // The operand kind is part of the signature: "val" in place of "col" finds nothing.
   EXPECT_TRUE(primitive_registry::instance().find(u"testop", {{u"bit", u"val"}, {u"bit", u"col"}}).empty());
   EXPECT_TRUE(primitive_registry::instance().find(u"nothing", {}).empty());
}

TEST(PrimitiveResult, BuiltinResultsDecideEveryProperty) {
   InitializeTypeSystem();
   PropertyMap operand{{u"type", u"usr(16)"}, {u"factory", u"usr"}, {u"size", u"16"}, {u"name", u"c"}, {u"distinct", u"distinct"}},
      other{{u"name", u"d"}};
   PropertyMap out;
   primitive toBit(u"map", u"unruled", u"bit", {{u"usr1", u"col"}});
   EXPECT_EQ(toBit.result_properties(out, {operand}), builtin::instance_properties(u"bit"));
   primitive toTokens(u"map", u"unruled", u"usr1", {{u"usr1", u"col"}});
   EXPECT_TRUE(toTokens.result_properties(out, {}).empty());
   primitive toWide(u"map", u"unruled", u"usr2", {{u"usr2", u"col"}, {u"usr2", u"col"}});
   // The result follows the first operand alone; the name "d" of the second must not show up.
   EXPECT_EQ(toWide.result_properties(out, {operand, other}), operand);
   // A rule with keys keeps those of the first operand over its type's own description.
   primitive_result keeping(u"keeping");
   // The keys are set after construction, so the registry has to refer to this object and not to
   // an earlier copy.
   keeping.keys = {u"name", u"min-value"};
   primitive kept(u"map", u"keeping", u"usr2", {{u"usr2", u"col"}});
   PropertyMap expected = usrtype::instance(operand)->properties;
   expected[u"name"] = u"c";
   EXPECT_EQ(kept.result_properties(out, {operand}), expected);
   EXPECT_EQ(findProperty(out, u"min-value"), nullptr);
   // The operand has "distinct", but the rule does not list it, so it is dropped. "min-value" is
   // listed but absent from the operand, and no empty entry is made for it.
   EXPECT_EQ(findProperty(out, u"distinct"), nullptr);
}

TEST(PrimitiveResult, TheLastRuleOfANameWinsAndOthersGetTheDefault) {
   InitializeTypeSystem();
   const primitive_result& fallback = primitive_result_registry::find(u"no-such-operation");
   EXPECT_EQ(&fallback, &primitive_result_registry::find(u"another"));
   EXPECT_TRUE(fallback.token_property().empty());
   {
      primitive_result first(u"twice"), second(u"twice");
      // The lookup has to happen inside this block, while both local rules are still alive.
      EXPECT_EQ(&primitive_result_registry::find(u"twice"), &second);
   }
   // The rule of "eq" compares dictionary columns by token under "distinct".
   EXPECT_EQ(primitive_result_registry::find(u"eq").token_property(), u"distinct");
   EXPECT_EQ(builtin_type_properties(u"datetime"), builtin::instance_properties(u"datetime"));
   for (const char16_t* code : {u"uidx", u"usr8", u""}) EXPECT_TRUE(builtin_type_properties(code).empty());
   PropertyMap copy = builtin_type_properties(u"long");
   copy[u"name"] = u"changed";
   // The table must still lack the name, which shows that the change above reached only the copy.
   EXPECT_EQ(findProperty(builtin_type_properties(u"long"), u"name"), nullptr);
}

}
}
