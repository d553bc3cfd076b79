// Tests of the IU bookkeeping of operators: produced, defined and required IUs, re-pointing and swapping definitions.
#include "TestOperators.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"

#include <gtest/gtest.h>

namespace norda::algebra::test {
namespace {

// Small plans are built from test operators over integer columns, and the IU sets they report are
// compared as vectors, which pins their order as well as their members. Operators own the IUs they
// define while expressions only point at them, so a raw pointer taken before a plan is moved stays
// usable as long as its owner lives. The later tests re-point those references through a mapping,
// or trade owned IUs through a table keyed by the old pointer, and then check which object ended
// up where.
const Type integerType(TypeTag::Integer, false);

std::unique_ptr<Expression> ref(const IU* iu) { return std::make_unique<IURef>(iu); }

TEST(IUBookkeepingTest, ProducedDefinedAndRequired) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType, integerType});
   const IU* a = scan->column(0);
   const IU* b = scan->column(1);
   TestMap map(std::move(scan));
   const IU* sum = map.add(std::make_unique<TestArithmetic>('+', ref(a), ref(b)));
   IUSet produced = map.getProducedIUSet();
   EXPECT_EQ(std::vector<const IU*>(produced.begin(), produced.end()), (std::vector<const IU*>{a, b, sum}));
   IUSet defined = map.getDefinedIUSet();
   EXPECT_EQ(std::vector<const IU*>(defined.begin(), defined.end()), (std::vector<const IU*>{sum}));
   IUSet required;
   map.getRequiredIUs(required);
   EXPECT_EQ(std::vector<const IU*>(required.begin(), required.end()), (std::vector<const IU*>{a, b}));

   // getRequiredIUs adds to the caller's set. The leaf has no expressions and adds nothing, so the
   // one member put in beforehand must remain.
   IUSet untouched;
   untouched.insert(sum);
   TestScan leaf({integerType});
   leaf.getRequiredIUs(untouched);
   EXPECT_EQ(untouched.size(), 1u);
}

TEST(IUBookkeepingTest, RequiredIUsOfASharedSubplanCountOnce) {
   auto scan = std::make_unique<TestScan>(std::vector<Type>{integerType});
   const IU* a = scan->column(0);
   auto map = std::make_unique<TestMap>(std::move(scan));
   map->add(ref(a));
   auto shared = share(std::move(map));
   // Both inputs scan the same shared map, so the recursive walk can reach the reference to a by
   // two paths.
   TestBinary root{std::make_unique<TestSharedScan>(shared), std::make_unique<TestSharedScan>(shared)};
   IUSet required;
   root.getRequiredIUsRecursively(required);
   EXPECT_EQ(std::vector<const IU*>(required.begin(), required.end()), (std::vector<const IU*>{a}));
}

TEST(IUBookkeepingTest, UpdateIUUsersAppliesTheMappingOnce) {
   IU a(integerType), b(integerType), c(integerType);
   TestMap map;
   map.add(ref(&a));
   map.add(std::make_unique<TestArithmetic>('+', ref(&a), ref(&b)));
   map.add(ref(&b));
   map.updateIUUsers(IUMapping());
   EXPECT_EQ(static_cast<IURef&>(*map.expressions[0]).getIU(), &a);

   IUMapping mapping;
   // The entries form a chain from a to b to c. Each reference is looked up once, so a reference
   // to a stops at b and the sum a + b becomes b + c, not c + c.
   mapping.set(&a, &b);
   mapping.set(&b, &c);
   map.updateIUUsers(mapping);
   auto& nested = static_cast<TestArithmetic&>(*map.expressions[1]);
   EXPECT_EQ(static_cast<IURef&>(*map.expressions[0]).getIU(), &b);
   EXPECT_EQ(static_cast<IURef&>(*nested.left).getIU(), &b);
   EXPECT_EQ(static_cast<IURef&>(*nested.right).getIU(), &c);
   EXPECT_EQ(static_cast<IURef&>(*map.expressions[2]).getIU(), &c);
   // Re-pointing also takes each reference off the user list of its old IU.
   EXPECT_FALSE(a.hasUsers());
}

TEST(IUBookkeepingTest, SwapIUDefinitionsWithEmptyEntriesMovesTheIUsOut) {
   TestScan scan({integerType, integerType});
   const IU* first = scan.column(0);
   const IU* kept = scan.column(1);
   IURef consumer(first);
   Operator::IUDefinitions table;
   // Indexing creates an entry with a null IU. The swap puts that null into the scan and the
   // scan's IU into the table, while column 1 has no entry and stays.
   table[first];
   scan.swapIUDefinitions(table);
   EXPECT_EQ(scan.columns[0], nullptr);
   EXPECT_EQ(table[first].get(), first);
   // Only ownership moved, so the IU keeps its address and its references stay valid.
   EXPECT_EQ(consumer.getIU(), table[first].get());
   EXPECT_EQ(scan.column(1), kept);
}

TEST(IUBookkeepingTest, SwapIUDefinitionsExchangesObjectsAndSharedParts) {
   TestScan scan({integerType});
   const IU* old = scan.column(0);
   auto oldShared = old->getSharedPart();
   auto replacement = std::make_unique<IU>(integerType);
   IU* replacementPtr = replacement.get();
   auto replacementShared = replacement->getSharedPart();
   Operator::IUDefinitions table;
   table[old] = std::move(replacement);
   // The IU objects change places but the shared parts stay on their sides: the scan ends with the
   // new object carrying the old shared part.
   scan.swapIUDefinitions(table);
   EXPECT_EQ(scan.column(0), replacementPtr);
   EXPECT_EQ(scan.column(0)->getSharedPart(), oldShared);
   EXPECT_EQ(table[old].get(), old);
   EXPECT_EQ(table[old]->getSharedPart(), replacementShared);
}

}
}

namespace norda::algebra::test {
namespace {

TEST(IUMappingTest, IteratesInInsertionOrderAndInverts) {
   IU a(integerType), b(integerType), c(integerType);
   IUMapping mapping;
   mapping.set(&c, &a);
   mapping.set(&a, &b);
   // Setting c again overwrites its target but keeps its first position, which gives (c, b), (a,
   // b).
   mapping.set(&c, &b);
   std::vector<std::pair<const IU*, const IU*>> pairs(mapping.begin(), mapping.end());
   EXPECT_EQ(pairs, (std::vector<std::pair<const IU*, const IU*>>{{&c, &b}, {&a, &b}}));
   // Both c and a now map to b, so there is no unique way back.
   EXPECT_FALSE(mapping.inverted());
   IUMapping injective;
   injective.set(&a, &b);
   injective.set(&b, &c);
   auto inverse = injective.inverted();
   ASSERT_TRUE(inverse);
   EXPECT_EQ(mapIU(*inverse, &c), &b);
   // The inverse maps b to a and c to b. It has no entry for a, and mapIU returns such an IU
   // unchanged.
   EXPECT_EQ(mapIU(*inverse, &a), &a);
}

}
}
