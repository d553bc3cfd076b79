// Tests of the tree index's insertion and deletion as generated code emits them, compiled in the VM and run on
// a real data partition's tree: after every change of a random sequence the tree holds the entries a naive
// model holds, in key order (NULL first, ties by tuple id), and keeps the red-black rules, its entry count and
// its free list; the shapes of the first insertions, refused equal keys, erasing the only entry, an inner one
// and from an empty tree.
#include "cts/codegen/partition/PartitionColumnDynamic.hpp"

#include "cts/codegen/partition/IndexLogic.hpp"
#include "cts/codegen/partition/TreeRebalancing.hpp"
#include "cts/codegen/partition/TupleAccess.hpp"
#include "ir/IRCodegen.hpp"

#include "cts/infra/Relation.hpp"
#include "rts/index/TreeIndex.hpp"
#include "rts/partition/DataPartition.hpp"
#include "rts/transaction/Transaction.hpp"
#include "ColumnTableTestSupport.hpp"
#include "PartitionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using Node = norda::TreeIndex::Node;

// The columns k (bigint, not null) and v (integer, nullable), one tree index over the key columns of the
// parameter, and generated functions of (partition, row) that change the tree through its upkeep.
class TreeIndexUpkeepTest : public test::PartitionFixture<PartitionColumnDynamic> {
   protected:
   TreeIndexUpkeepTest() : PartitionFixture(&test::makeColumnTableCatalog) {}

   struct Row {
      int64_t k;
      std::optional<int32_t> v;
   };

   void generate(std::vector<uint32_t> keyColumns) {
      columns = keyColumns;
      Relation::Index index;
      index.type = PhysicalIndexType::Tree;
      index.attributes = std::move(keyColumns);
      relation.secondaryIndexes.push_back(index);
      generateAndInitialise({Column("k", Type(TypeTag::BigInt, false)), Column("v", Type(TypeTag::Integer, true))}, RelationType::ColumnDynamic,
                            [&](CodeGen& codegen) {
                               define(codegen, "upkeepInsert", insertRow, Upkeep::Insert);
                               define(codegen, "upkeepErase", eraseRow, Upkeep::Erase);
                               define(codegen, "insertByKey", insertByKey, Upkeep::ByKey);
                            });
      test::undoRemoveEntry() = TypedLambda<void(void*, uint64_t)>(Lambda(generator->undoRemoveVersioned.resolve()));
   }

   // Insert: the index's insertion (ties by tuple id); Erase: its deletion; ByKey: an insertion whose entries
   // are equal when their keys are (the unique form), yielding whether it added a node.
   enum class Upkeep { Insert, Erase, ByKey };
   void define(CodeGen& codegen, const char* name, GeneratedFunction& function, Upkeep upkeep) {
      ir::IRCodegen& builder = codegen.getIRBuilder();
      IndexLogic& index = *generator->getIndexes()[0];
      values::RawValue p, row;
      const FunctionArgument parameters[] = {{generator->getRuntimeType().pointerTo(), "partition", &p}, {ir::Type::Int64, "row", &row}};
      FunctionHelper helper(codegen, name, ir::Type::Int1, parameters);
      ir::IRValue result = builder.constInt1(true);
      if (upkeep == Upkeep::Insert) {
         index.generateInsert(codegen, p, row);
      } else if (upkeep == Upkeep::Erase) {
         index.generateRemove(codegen, p, row);
      } else {
         std::vector<SqlValue> key = generator->generateRetrieveAttributes(codegen, p, index.keyColumns, row);
         ScanAccess scan(p, *generator, index.keyColumns);
         KeyComparator comparator(row, key, index.keyColumns, scan, false);
         result = generateTreeInsertion(codegen, index.getIndexPtr(codegen, p), comparator, row).value;
      }
      builder.ret(result);
      function.finishFrom(helper);
   }

   norda::TreeIndex& tree() { return *reinterpret_cast<norda::TreeIndex*>(reinterpret_cast<DataPartition*>(memory)->indexStructure(0)); }

   // Stores the rows (entered into the tree by the partition's insert) and empties the tree: the tests enter
   // them themselves.
   std::vector<uint64_t> store(const std::vector<Row>& rows) {
      Transaction writer(session);
      std::vector<uint64_t> tids;
      for (const Row& row : rows) {
         tids.push_back(insert(writer, test::intTuple(row.k, row.v)));
         stored.emplace(tids.back(), row);
      }
      test::runOnVMThread([&] { writer.commit(); });
      tree().clear();
      return tids;
   }

   bool upkeep(const GeneratedFunction& function, uint64_t tid) { return run<bool>(function, partition(), tid); }

   // Whether the entry of row a sorts before the one of row b: key column after key column, NULL first, two
   // NULLs by ascending tuple id at once; equal keys by descending tuple id.
   bool before(uint64_t a, uint64_t b) const {
      const Row& x = stored.at(a);
      const Row& y = stored.at(b);
      for (uint32_t column : columns) {
         bool xNull = column == 1 && !x.v, yNull = column == 1 && !y.v;
         if (xNull && yNull) return a < b;
         if (xNull != yNull) return xNull;
         int64_t xValue = column == 0 ? x.k : *x.v, yValue = column == 0 ? y.k : *y.v;
         if (xValue != yValue) return xValue < yValue;
      }
      return a > b;
   }

   // The tree's entries in order, each node checked on the way: colour words 0 or 1, no red node below a red
   // one, the same number of black nodes on every path, a black root; the count and the free list agree.
   std::vector<uint64_t> checkedEntries() {
      std::vector<uint64_t> order;
      const Node* root = tree().getRoot();
      if (root) {
         EXPECT_EQ(root->color, 0u);
      }
      blackHeight(root, false, order);
      EXPECT_EQ(tree().getEntryCount(), order.size());
      uint64_t capacity = 0;
      for (auto* chunk = tree().getChunkList(); chunk; chunk = chunk->nextChunk) capacity += chunk->nodeCount;
      EXPECT_EQ(capacity - freeNodes(), order.size());
      return order;
   }
   int blackHeight(const Node* node, bool parentRed, std::vector<uint64_t>& order) {
      if (!node) return 1;
      EXPECT_LE(node->color, 1u) << node->data;
      bool red = node->color & 1;
      EXPECT_FALSE(red && parentRed) << "two red nodes in a row at " << node->data;
      int left = blackHeight(node->link[0], red, order);
      order.push_back(node->data);
      int right = blackHeight(node->link[1], red, order);
      EXPECT_EQ(left, right) << "black heights differ below " << node->data;
      return left + (red ? 0 : 1);
   }
   uint64_t freeNodes() {
      uint64_t count = 0;
      for (const Node* node = tree().getFreeList(); node; node = node->link[0]) ++count;
      return count;
   }
   const Node* nextFree() { return tree().getFreeList(); }

   std::vector<uint64_t> sorted(const std::set<uint64_t>& tids) const {
      std::vector<uint64_t> order(tids.begin(), tids.end());
      std::sort(order.begin(), order.end(), [&](uint64_t a, uint64_t b) { return before(a, b); });
      return order;
   }

   std::vector<uint32_t> columns;
   std::map<uint64_t, Row> stored;
   GeneratedFunction insertRow, eraseRow, insertByKey;
};

// Keys that repeat (v takes seven values and NULL), one column, two and the other way round.
class TreeIndexRandomUpkeepTest : public TreeIndexUpkeepTest, public testing::WithParamInterface<std::vector<uint32_t>> {};

INSTANTIATE_TEST_SUITE_P(Keys, TreeIndexRandomUpkeepTest,
                         testing::Values(std::vector<uint32_t>{1}, std::vector<uint32_t>{1, 0}, std::vector<uint32_t>{0, 1}, std::vector<uint32_t>{0}),
                         [](const testing::TestParamInfo<std::vector<uint32_t>>& info) {
                            std::string name;
                            for (uint32_t column : info.param) name += column ? "V" : "K";
                            return name;
                         });

TEST_P(TreeIndexRandomUpkeepTest, RandomInsertionsAndErasuresKeepTheModelsEntriesInOrder) {
   generate(GetParam());
   std::mt19937_64 random(20261229);
   std::vector<Row> rows;
   for (int64_t i = 0; i < 240; ++i) {
      std::optional<int32_t> v = i % 9 == 4 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>((i * 5) % 7) - 3);
      rows.push_back({(i * 61) % 240 - 120, v});
   }
   std::vector<uint64_t> tids = store(rows);
   std::set<uint64_t> model;
   // Growth first, then changes at random at about the same size, then the tree emptied in random order.
   std::vector<uint64_t> order = tids;
   std::shuffle(order.begin(), order.end(), random);
   auto check = [&](const char* step, uint64_t tid) {
      SCOPED_TRACE(testing::Message() << step << " " << tid);
      ASSERT_EQ(checkedEntries(), sorted(model));
   };
   for (uint64_t tid : order) {
      EXPECT_TRUE(upkeep(insertRow, tid));
      model.insert(tid);
      ASSERT_NO_FATAL_FAILURE(check("insert", tid));
   }
   for (int step = 0; step < 1500; ++step) {
      uint64_t tid = tids[random() % tids.size()];
      if (model.count(tid) && random() % 3) {
         upkeep(eraseRow, tid);
         model.erase(tid);
         ASSERT_NO_FATAL_FAILURE(check("erase", tid));
      } else if (!model.count(tid)) {
         upkeep(insertRow, tid);
         model.insert(tid);
         ASSERT_NO_FATAL_FAILURE(check("insert", tid));
      } else if (step % 2) {
         // Erasing what the tree does not hold changes nothing, however the pass recolours on its way.
         upkeep(eraseRow, tid);
         model.erase(tid);
         upkeep(eraseRow, tid);
         ASSERT_NO_FATAL_FAILURE(check("erase twice", tid));
      }
   }
   std::vector<uint64_t> rest(model.begin(), model.end());
   std::shuffle(rest.begin(), rest.end(), random);
   for (uint64_t tid : rest) {
      upkeep(eraseRow, tid);
      model.erase(tid);
      ASSERT_NO_FATAL_FAILURE(check("erase", tid));
   }
   EXPECT_EQ(tree().getRoot(), nullptr);
   EXPECT_EQ(tree().getEntryCount(), 0u);
}

TEST_F(TreeIndexUpkeepTest, TheFirstInsertionsMakeABlackRootThenARedChildThenARotation) {
   generate({0});
   std::vector<uint64_t> tids = store({{1, 0}, {2, 0}, {3, 0}});
   EXPECT_TRUE(upkeep(insertRow, tids[0]));
   const Node* first = tree().getRoot();
   ASSERT_NE(first, nullptr);
   EXPECT_EQ(first->data, tids[0]);
   EXPECT_EQ(first->color, 0u);
   EXPECT_EQ(first->link[0], nullptr);
   EXPECT_EQ(first->link[1], nullptr);
   EXPECT_TRUE(upkeep(insertRow, tids[1]));
   EXPECT_EQ(tree().getRoot(), first);
   ASSERT_NE(first->link[1], nullptr);
   EXPECT_EQ(first->link[1]->color, 1u);
   EXPECT_EQ(first->link[0], nullptr);
   // The third on the same side rotates at the false root: the middle entry is the new black root.
   EXPECT_TRUE(upkeep(insertRow, tids[2]));
   const Node* root = tree().getRoot();
   ASSERT_NE(root, first);
   EXPECT_EQ(root->data, tids[1]);
   EXPECT_EQ(root->color, 0u);
   ASSERT_NE(root->link[0], nullptr);
   ASSERT_NE(root->link[1], nullptr);
   EXPECT_EQ(root->link[0]->data, tids[0]);
   EXPECT_EQ(root->link[1]->data, tids[2]);
   EXPECT_EQ(root->link[0]->color, 1u);
   EXPECT_EQ(root->link[1]->color, 1u);
}

// Without ties by tuple id an entry whose key is present adds nothing, also when the pass flipped colours or
// rotated on the way; NULLs are never equal and go in by their tuple ids.
TEST_F(TreeIndexUpkeepTest, AnEqualKeyIsRefusedAndNullsAreAllInserted) {
   generate({1});
   std::vector<Row> rows;
   for (int32_t v = 0; v < 40; ++v) rows.push_back({v, v});
   for (int32_t i = 0; i < 6; ++i) rows.push_back({100 + i, std::nullopt});
   rows.push_back({200, 17});
   rows.push_back({201, 0});
   rows.push_back({202, 39});
   std::vector<uint64_t> tids = store(rows);
   std::set<uint64_t> model;
   for (size_t i = 0; i < 46; ++i) {
      EXPECT_TRUE(upkeep(insertByKey, tids[i])) << i;
      model.insert(tids[i]);
   }
   ASSERT_EQ(checkedEntries(), sorted(model));
   for (size_t i = 46; i < tids.size(); ++i) {
      EXPECT_FALSE(upkeep(insertByKey, tids[i])) << i;
      EXPECT_EQ(checkedEntries(), sorted(model)) << i;
      EXPECT_EQ(tree().getEntryCount(), 46u);
   }
   // The same tuple again, under ties by tuple id, is the equal entry too.
   EXPECT_FALSE(upkeep(insertByKey, tids[3]));
   EXPECT_EQ(checkedEntries(), sorted(model));
}

TEST_F(TreeIndexUpkeepTest, ErasingTheOnlyEntryEmptiesTheTreeAndFreesItsNode) {
   generate({1});
   std::vector<uint64_t> tids = store({{1, std::nullopt}, {2, 5}});
   // An empty tree: the pass does nothing.
   upkeep(eraseRow, tids[0]);
   EXPECT_EQ(tree().getRoot(), nullptr);
   EXPECT_EQ(tree().getEntryCount(), 0u);
   upkeep(insertRow, tids[0]);
   const Node* node = tree().getRoot();
   // An entry that is not there leaves the one that is.
   upkeep(eraseRow, tids[1]);
   EXPECT_EQ(tree().getRoot(), node);
   EXPECT_EQ(tree().getEntryCount(), 1u);
   upkeep(eraseRow, tids[0]);
   EXPECT_EQ(tree().getRoot(), nullptr);
   EXPECT_EQ(tree().getEntryCount(), 0u);
   EXPECT_EQ(nextFree(), node);
   // The freed node is handed out again.
   upkeep(insertRow, tids[1]);
   EXPECT_EQ(tree().getRoot(), node);
   EXPECT_EQ(node->data, tids[1]);
}

// An entry found in an inner node stays in that node's place: the node takes the tuple id of its in-order
// predecessor, whose own node leaves the tree for the free list.
TEST_F(TreeIndexUpkeepTest, ErasingAnInnerEntryMovesItsPredecessorIntoItsNode) {
   generate({0});
   std::vector<Row> rows;
   for (int64_t k = 0; k < 15; ++k) rows.push_back({k, 0});
   std::vector<uint64_t> tids = store(rows);
   for (uint64_t tid : tids) upkeep(insertRow, tid);
   std::set<uint64_t> model(tids.begin(), tids.end());
   ASSERT_EQ(checkedEntries(), sorted(model));
   const Node* root = tree().getRoot();
   uint64_t erased = root->data;
   ASSERT_GT(erased, tids[0]);
   // The predecessor's node: the last one on the right spine of the left subtree.
   const Node* predecessor = root->link[0];
   while (predecessor->link[1]) predecessor = predecessor->link[1];
   uint64_t moved = predecessor->data;
   upkeep(eraseRow, erased);
   model.erase(erased);
   EXPECT_EQ(checkedEntries(), sorted(model));
   EXPECT_EQ(nextFree(), predecessor);
   // The node that held the erased entry is still in the tree and holds the predecessor's tuple id.
   bool found = false;
   std::vector<const Node*> pending{tree().getRoot()};
   while (!pending.empty()) {
      const Node* n = pending.back();
      pending.pop_back();
      if (n == root) {
         found = true;
         EXPECT_EQ(n->data, moved);
      }
      for (const Node* child : n->link)
         if (child) pending.push_back(child);
   }
   EXPECT_TRUE(found);
}

}
}
