// Tests of functional dependencies: join rules, condition dependencies, closures, keys, reduction and mapping.
#include "cts/algebra/BuiltinExpression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/FDInfo.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"

#include <gtest/gtest.h>

namespace norda::algebra {
namespace {

// These tests build FDInfo objects for joins, conditions and mappings and check the keys and
// dependencies that come out; the last test evaluates Comparison expressions over constants. Each
// dependency test makes its own columns, and the sets hold pointers to them, so two columns of the
// same type still count as different. Results are read either directly from keys and dependencies,
// or through isKey, computeClosure and reduce, which combine the recorded facts. The columns must
// outlive the FDInfo that refers to them.
const Type integerType(TypeTag::Integer, false);

struct Columns {
   IU a{integerType}, b{integerType}, c{integerType}, d{integerType}, x{integerType};
};

IUSet set(std::initializer_list<const IU*> ius) {
   IUSet result;
   for (const IU* iu : ius) result.insert(iu);
   return result;
}

std::unique_ptr<Expression> ref(const IU& iu) { return std::make_unique<IURef>(&iu); }

std::unique_ptr<Expression> equals(std::unique_ptr<Expression> l, std::unique_ptr<Expression> r) {
   return std::make_unique<Comparison>(std::move(l), std::move(r), Comparison::Mode::Equal, nullptr);
}

// The key is pushed without any dependency, so a test sees only what the join does with keys.
FDInfo withKey(const IUSet& key) {
   FDInfo info;
   info.keys.push_back(key);
   return info;
}

TEST(FDInfoTest, InnerJoinWithoutKeysHasNoKeys) {
   Columns c;
   auto condition = equals(ref(c.a), ref(c.b));
   FDInfo join(FDInfo(), FDInfo(), FDInfo::JoinMode::Inner, condition.get(), nullptr);
   EXPECT_TRUE(join.keys.empty());
   EXPECT_FALSE(join.isKey(set({&c.a, &c.b})));
   // The closure is extended in place: it starts with a alone and must gain b, because the inner
   // join keeps only rows with a = b.
   IUSet closure = set({&c.a});
   join.computeClosure(closure);
   EXPECT_TRUE(closure.contains(&c.b));
}

TEST(FDInfoTest, InnerJoinOnKeysKeepsBothKeys) {
   Columns c;
   auto condition = equals(ref(c.a), ref(c.b));
   FDInfo join(withKey(set({&c.a})), withKey(set({&c.b})), FDInfo::JoinMode::Inner, condition.get(), nullptr);
   ASSERT_EQ(join.keys.size(), 2u);
   EXPECT_EQ(join.keys[0], set({&c.a}));
   EXPECT_EQ(join.keys[1], set({&c.b}));
}

TEST(FDInfoTest, UnionKeysStopAtTheLimit) {
   // The columns are held by pointer, so the addresses stored in the keys stay valid while the
   // vector grows.
   std::vector<std::unique_ptr<IU>> ius;
   FDInfo left, right;
   for (int i = 0; i < 16; ++i) {
      ius.push_back(std::make_unique<IU>(integerType));
      (i < 8 ? left : right).keys.push_back(set({ius.back().get()}));
   }
   // Eight keys on either side could be paired to 8 * 8 = 64 unions, but the join stops at
   // maxJoinKeys. The first union pairs the first key of both sides, columns 0 and 8.
   FDInfo join(left, right, FDInfo::JoinMode::Inner, nullptr, nullptr);
   EXPECT_EQ(join.keys.size(), FDInfo::maxJoinKeys);
   EXPECT_EQ(join.keys[0], set({ius[0].get(), ius[8].get()}));
}

TEST(FDInfoTest, OuterJoinDependenciesFollowTheSides) {
   Columns c;
   FDInfo::JoinSides sides{set({&c.a}), set({&c.b})};
   auto condition = equals(ref(c.a), ref(c.b));
   // Only a -> b may hold. A left row without a partner has a null b, so several values of a can
   // share that null and b does not determine a.
   FDInfo outer(FDInfo(), FDInfo(), FDInfo::JoinMode::Outer, condition.get(), &sides);
   ASSERT_EQ(outer.dependencies.size(), 1u);
   EXPECT_EQ(outer.dependencies[0].first, set({&c.a}));
   EXPECT_EQ(outer.dependencies[0].second, set({&c.b}));

   BuiltinExpression::Arguments both;
   both.push_back(equals(ref(c.a), ref(c.b)));
   both.push_back(equals(ref(c.c), ref(c.d)));
   BuiltinExpression conjunction(std::move(both), FunctionDescriptor::andFunction, nullptr);
   // With c = d added, a match depends on more than a: of two rows with the same a, one may find
   // its b and the other get null. Even the first equality therefore yields no dependency.
   FDInfo none(FDInfo(), FDInfo(), FDInfo::JoinMode::Outer, &conjunction, &sides);
   EXPECT_TRUE(none.dependencies.empty());
}

TEST(FDInfoTest, ComparisonWithAConstantMakesTheColumnConstant) {
   Columns c;
   FDInfo info;
   info.addConditionFDs(*equals(ref(c.x), Const::create(SqlValue::fromInteger(3, integerType))), nullptr);
   ASSERT_EQ(info.dependencies.size(), 1u);
   // An empty determinant means that the column has the same value in every row.
   EXPECT_TRUE(info.dependencies[0].first.empty());
   EXPECT_EQ(info.dependencies[0].second, set({&c.x}));
   auto less = std::make_unique<Comparison>(ref(c.a), ref(c.b), Comparison::Mode::Less, nullptr);
   // An inequality fixes no value, so the count stays at the one dependency from before.
   info.addConditionFDs(*less, nullptr);
   EXPECT_EQ(info.dependencies.size(), 1u);
}

TEST(FDInfoTest, SingleAndFullOuterJoins) {
   Columns c;
   FDInfo::JoinSides sides{set({&c.a}), set({&c.b, &c.c})};
   // A single join adds at most one right row to a left row, so the left key survives and a also
   // determines the right columns b and c.
   FDInfo single(withKey(set({&c.a})), FDInfo(), FDInfo::JoinMode::Single, nullptr, &sides);
   EXPECT_EQ(single.keys, std::vector<IUSet>{set({&c.a})});
   EXPECT_TRUE(single.isKey(set({&c.a})));
   IUSet closure = set({&c.a});
   single.computeClosure(closure);
   EXPECT_EQ(closure, set({&c.a, &c.b, &c.c}));

   FDInfo left;
   left.addDependency(set({&c.a}), &c.b);
   auto condition = equals(ref(c.c), ref(c.d));
   // The dependency a -> b survives only with the condition columns c and d added to its
   // determinant. The right key d is lost, because every unmatched left row has a null d.
   FDInfo full(left, withKey(set({&c.d})), FDInfo::JoinMode::FullOuter, condition.get(), &sides);
   EXPECT_TRUE(full.keys.empty());
   ASSERT_EQ(full.dependencies.size(), 1u);
   EXPECT_EQ(full.dependencies[0].first, set({&c.a, &c.c, &c.d}));
}

TEST(FDInfoTest, ReduceAndKeys) {
   Columns c;
   FDInfo info;
   EXPECT_FALSE(info.isKey(set({&c.a, &c.b})));
   info.addDependency(set({&c.a}), &c.b);
   EXPECT_EQ(info.reduce(set({&c.a, &c.b})), set({&c.a}));
   info.addDependency(set({&c.b}), &c.a);
   // Now a and b determine each other, so either one alone would be a valid reduction; the test
   // pins the result to b.
   EXPECT_EQ(info.reduce(set({&c.a, &c.b})), set({&c.b}));
   info.addKey(set({&c.a}), set({&c.c}));
   // Column b was never declared a key. It counts as one because b determines a, and a is the key.
   EXPECT_TRUE(info.isKey(set({&c.b})));
}

TEST(FDInfoTest, MappingMergesDeterminants) {
   Columns c;
   FDInfo source;
   source.addDependency(set({&c.a}), &c.c);
   source.addDependency(set({&c.b}), &c.d);
   source.keys.push_back(set({&c.a}));
   IUMapping mapping;
   // Replacing b by a turns a -> c and b -> d into two dependencies with the same determinant,
   // which must become the single a -> c, d. Columns without an entry in the mapping stay as they
   // are.
   mapping.set(&c.b, &c.a);
   FDInfo mapped(source, mapping);
   ASSERT_EQ(mapped.dependencies.size(), 1u);
   EXPECT_EQ(mapped.dependencies[0].second, set({&c.c, &c.d}));
   EXPECT_EQ(mapped.keys, std::vector<IUSet>{set({&c.a})});
}

TEST(ComparisonTest, EvaluatesThroughTheValueComparisons) {
   auto number = [](int64_t v) { return Const::create(SqlValue::fromInteger(v, integerType)); };
   struct Case {
      Comparison::Mode mode;
      int64_t left, right;
      bool result;
   } cases[] = {{Comparison::Mode::Greater, 3, 2, true}, {Comparison::Mode::GreaterOrEqual, 2, 3, false}, {Comparison::Mode::Less, 2, 3, true},
                {Comparison::Mode::NotEqual, 2, 2, false}, {Comparison::Mode::Is, 2, 2, true}};
   for (auto& c : cases) {
      Comparison comparison(number(c.left), number(c.right), c.mode, nullptr);
      EXPECT_TRUE(comparison.isConstant());
      EXPECT_EQ(comparison.evaluate().isTrue(), c.result);
      EXPECT_FALSE(comparison.getType().isNullable());
   }
   Comparison withNull(number(1), Const::createNull(integerType), Comparison::Mode::Equal, nullptr);
   // A null operand makes the type of an ordinary comparison nullable, and its value is null
   // rather than false.
   EXPECT_TRUE(withNull.getType().isNullable());
   EXPECT_TRUE(withNull.evaluate().isNull());
   // IsNot treats null as a value of its own: 1 differs from null, so the result is true and its
   // type needs no null.
   Comparison nullSafe(number(1), Const::createNull(integerType), Comparison::Mode::IsNot, nullptr);
   EXPECT_FALSE(nullSafe.getType().isNullable());
   EXPECT_TRUE(nullSafe.evaluate().isTrue());
}

}
}
