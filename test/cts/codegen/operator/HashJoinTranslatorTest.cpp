// Tests of the in-memory hash join, compiled to code and run in the VM and as machine code: every join kind over
// VALUES lists of random rows with NULL and repeated keys, against a nested loop over the same rows that judges each
// pair in three-valued logic; keys of mixed integer widths, two keys, null-safe keys, residuals over one side and
// over both, joins without keys, three-valued marks, and the error of a single join with a second partner.
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/operator/ExecutionTarget.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/SqlValue.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/codegen/querycompilation/CompiledQuery.hpp"
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"
#include "cts/codegen/querycompilation/ResultConsumers.hpp"
#include "infra/osdep/Thread.hpp"
#include "rts/statement/Statement.hpp"
#include "test/cts/codegen/querycompilation/QueryRunSupport.hpp"
#include "test/infra/util/SeedTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using algebra::JoinType;
using Key = std::optional<int64_t>;

// A left row: its id and two keys; a right row: its id, two keys and a value for right-only residuals.
struct LeftRow {
   int64_t id;
   // Both keys are nullable bigint columns of the plan, so an empty optional becomes a NULL
   // constant and never a special number. The id has no such state, which is why its column can be
   // declared not nullable.
   Key k, k2;
};
struct RightRow {
   int64_t id;
   // In the plan k becomes an integer column while k2 and v stay bigint, so a value given to k
   // must fit the integer type although it is held in 64 bits here.
   Key k, k2, v;
};

// The result of judging one pair of rows. Null has to stay apart from False because both reject
// the pair, but a mark join reports them differently.
enum class Truth { False, True, Null };

// False is tested before Null, since a conjunction with one false part is false whatever the
// unknown part is: andOf(Null, False) is False, andOf(Null, True) is Null. With the tests swapped,
// a NULL key would turn the mark of a row to NULL even where a residual already rules the pair
// out.
Truth andOf(Truth a, Truth b) {
   if (a == Truth::False || b == Truth::False) return Truth::False;
   if (a == Truth::Null || b == Truth::Null) return Truth::Null;
   return Truth::True;
}

// SQL equality: a NULL on either side leaves the result unknown, also when both are NULL. The
// check also guards the dereferences below it.
Truth equal(Key a, Key b) {
   if (!a || !b) return Truth::Null;
   return *a == *b ? Truth::True : Truth::False;
}

// Comparing the optionals themselves makes two empty ones equal and an empty one different from
// any number, so the result is never Null. This mirrors the mode Is in the plan.
Truth notDistinct(Key a, Key b) { return a == b ? Truth::True : Truth::False; }

Truth fromBool(bool value) { return value ? Truth::True : Truth::False; }

// One join condition: how the plan spells it over the columns, and how the reference judges a pair.
struct Condition {
   // Shown in the failure trace by compareAll, so it should tell the conditions apart.
   const char* name;
   // Receives the columns of both inputs in their declared order and returns a new expression for
   // one join. It is called once per compiled query, as the join takes ownership of the tree.
   std::function<std::unique_ptr<algebra::Expression>(const std::vector<const algebra::IU*>& left, const std::vector<const algebra::IU*>& right)> build;
   // Must state the same predicate as build, including its NULL results. The two are written
   // independently, so a change to one without the other shows up as a difference between the join
   // and the reference.
   std::function<Truth(const LeftRow&, const RightRow&)> judge;
};

// The reference keeps a plain pointer to the column; the operator that produces the column owns it
// and has to live as long as the expression.
std::unique_ptr<algebra::Expression> ref(const algebra::IU* iu) { return std::make_unique<algebra::IURef>(iu); }

std::unique_ptr<algebra::Expression> compare(std::unique_ptr<algebra::Expression> a, std::unique_ptr<algebra::Expression> b,
                                             algebra::Comparison::Mode mode) {
   return std::make_unique<algebra::Comparison>(std::move(a), std::move(b), mode, nullptr);
}

std::unique_ptr<algebra::Expression> bigint(int64_t value) { return algebra::Const::createInt(value, Type(TypeTag::BigInt, false)); }

// Moves the parts into one predicate list, from which the conjunction is made; the caller's
// expressions are empty afterwards.
std::unique_ptr<algebra::Expression> conjunction(std::vector<std::unique_ptr<algebra::Expression>> parts) {
   algebra::PredicateList list;
   for (auto& part : parts) list.push_back(std::move(part));
   return algebra::makeConjunction(list);
}

using Mode = algebra::Comparison::Mode;

// Left columns: id, k (bigint), k2; right columns: id, k (integer), k2, v.
const std::vector<Condition>& conditions() {
   // Built once and shared by the tests. The first entry has to remain the plain equality of the k
   // columns, because the test of three-valued marks takes it through front().
   static const std::vector<Condition> all = {
      {"keys of mixed widths", [](auto& l, auto& r) { return compare(ref(l[1]), ref(r[1]), Mode::Equal); },
       [](const LeftRow& a, const RightRow& b) { return equal(a.k, b.k); }},
      {"two keys",
       [](auto& l, auto& r) {
          std::vector<std::unique_ptr<algebra::Expression>> parts;
          parts.push_back(compare(ref(l[1]), ref(r[1]), Mode::Equal));
          // The right column stands first here, unlike in the key above, so the join has to find
          // out which side each operand of a key belongs to.
          parts.push_back(compare(ref(r[2]), ref(l[2]), Mode::Equal));
          return conjunction(std::move(parts));
       },
       [](const LeftRow& a, const RightRow& b) { return andOf(equal(a.k, b.k), equal(a.k2, b.k2)); }},
      // The id is read from its key, which a NULL in the other key must not spoil.
      {"a key that can be NULL and one that cannot",
       [](auto& l, auto& r) {
          std::vector<std::unique_ptr<algebra::Expression>> parts;
          parts.push_back(compare(ref(l[1]), ref(r[1]), Mode::Equal));
          // The left id is never NULL while the right k2 can be. Left ids count up from the first
          // row and the random k2 values stay below the range, so just the first few ids find a
          // partner.
          parts.push_back(compare(ref(l[0]), ref(r[2]), Mode::Equal));
          return conjunction(std::move(parts));
       },
       [](const LeftRow& a, const RightRow& b) { return andOf(equal(a.k, b.k), equal(a.id, b.k2)); }},
      {"a null-safe key", [](auto& l, auto& r) { return compare(ref(l[1]), ref(r[1]), Mode::Is); },
       [](const LeftRow& a, const RightRow& b) { return notDistinct(a.k, b.k); }},
      {"a key and residuals over each side and both",
       [](auto& l, auto& r) {
          std::vector<std::unique_ptr<algebra::Expression>> parts;
          parts.push_back(compare(ref(l[1]), ref(r[1]), Mode::Equal));
          parts.push_back(compare(ref(l[0]), ref(r[0]), Mode::Less));
          // The right-only residual can itself be NULL, as v is nullable. Of the random values 0
          // to 5 it accepts 3, 4 and 5.
          parts.push_back(compare(ref(r[3]), bigint(2), Mode::Greater));
          parts.push_back(compare(ref(l[0]), bigint(3), Mode::Greater));
          return conjunction(std::move(parts));
       },
       [](const LeftRow& a, const RightRow& b) {
          // A missing v gives Null and not False, so a pair with equal keys and a NULL v still
          // makes the mark unknown, provided the other parts are true.
          Truth rightOnly = b.v ? fromBool(*b.v > 2) : Truth::Null;
          return andOf(andOf(equal(a.k, b.k), fromBool(a.id < b.id)), andOf(rightOnly, fromBool(a.id > 3)));
       }},
      {"no key, a comparison over both sides", [](auto& l, auto& r) { return compare(ref(l[2]), ref(r[2]), Mode::Less); },
       [](const LeftRow& a, const RightRow& b) { return a.k2 && b.k2 ? fromBool(*a.k2 < *b.k2) : Truth::Null; }},
      {"true", [](auto&, auto&) { return algebra::Const::createBool(true); }, [](const LeftRow&, const RightRow&) { return Truth::True; }},
   };
   return all;
}

// Gives NULL for about one draw in five and otherwise a number from 0 to range - 1; range must be
// positive. A NULL takes one draw from the generator and a number takes two, so adding a call
// shifts all later values of the same seed.
Key randomKey(std::mt19937_64& random, int range) {
   if (random() % 5 == 0) return std::nullopt;
   return static_cast<int64_t>(random() % range);
}

std::vector<LeftRow> leftRows(std::mt19937_64& random, int count, int range) {
   std::vector<LeftRow> rows;
   // The elements of a braced list are evaluated from left to right, so k is drawn before k2 and a
   // seed gives the same rows again.
   for (int i = 0; i < count; ++i) rows.push_back({i, randomKey(random, range), randomKey(random, range)});
   return rows;
}

std::vector<RightRow> rightRows(std::mt19937_64& random, int count, int range) {
   std::vector<RightRow> rows;
   // Right ids start at 100, which keeps them apart from the left ids as long as there are at most
   // 100 left rows; a result with the sides swapped is then visible in its text. The value v has
   // its own range of 6, independent of the keys.
   for (int i = 0; i < count; ++i) rows.push_back({100 + i, randomKey(random, range), randomKey(random, range), randomKey(random, 6)});
   return rows;
}

// A NULL still needs the type of its column. The type passed for an empty key therefore has to be
// a nullable one.
std::unique_ptr<algebra::Expression> keyConstant(Key key, Type type) {
   return key ? algebra::Const::createInt(*key, type) : algebra::Const::createNull(type);
}

// A VALUES list whose IUs go to ius.
std::unique_ptr<algebra::Operator> values(const std::vector<Type>& types, std::vector<std::vector<Key>> rows, std::vector<const algebra::IU*>& ius) {
   std::vector<std::unique_ptr<algebra::IU>> output;
   for (const Type& type : types) {
      // Each column is a heap object of its own, so the pointers handed to ius stay valid when the
      // vector of owners moves into the operator. They end with that operator.
      output.push_back(std::make_unique<algebra::IU>(type));
      ius.push_back(output.back().get());
   }
   std::vector<algebra::TableConstruction::Row> list;
   for (auto& row : rows) {
      algebra::TableConstruction::Row expressions;
      // Cells are matched with types by position, so a row must not have more cells than there are
      // types.
      for (size_t i = 0; i < row.size(); ++i) expressions.push_back(keyConstant(row[i], types[i]));
      list.push_back(std::move(expressions));
   }
   return std::make_unique<algebra::TableConstruction>(std::move(output), std::move(list));
}

// The column types of the generated inputs. The ids are not nullable, and the left and right k
// columns use the two nullable types of different width.
const Type bigintColumn(TypeTag::BigInt, false);
const Type nullableBigint(TypeTag::BigInt, true);
const Type nullableInteger(TypeTag::Integer, true);

// The marks a mark join's output is split by: rows whose marker is TRUE, FALSE or NULL.
enum class MarkClass { True, False, Null };

// The semi, anti and mark kinds that keep the right side drop the left columns; all other kinds
// deliver them, padded with NULL where a row has no partner.
bool producesLeft(JoinType kind) {
   return kind != JoinType::RightSemi && kind != JoinType::RightAnti && kind != JoinType::RightMark;
}
bool producesRight(JoinType kind) { return kind != JoinType::LeftSemi && kind != JoinType::LeftAnti && kind != JoinType::LeftMark; }

// Ignores the id of a side that the kind does not produce, so callers may pass nullopt for it. A
// left outer row 5 without partner becomes "5|NULL", a left semi row 5 becomes "5". This must stay
// the format that run builds from the actual values.
std::string rowText(std::optional<int64_t> leftId, std::optional<int64_t> rightId, JoinType kind) {
   std::string text;
   // An empty text means that no id was added yet, which holds because an added id is never an
   // empty string.
   auto add = [&](std::optional<int64_t> id) { text += (text.empty() ? "" : "|") + (id ? std::to_string(*id) : std::string("NULL")); };
   if (producesLeft(kind)) add(leftId);
   if (producesRight(kind)) add(rightId);
   return text;
}

// The join's rows by the nested loop, as "left id|right id" of the columns the kind produces; for a mark join the
// rows of one mark class. Single kinds with a second partner give nullopt.
std::optional<std::vector<std::string>> reference(JoinType kind, const Condition& condition, const std::vector<LeftRow>& left,
                                                  const std::vector<RightRow>& right, bool nullableMarker, MarkClass markClass) {
   std::vector<std::string> rows;
   // A right row's fate is known once all left rows were seen, so its matches and its unknown
   // comparisons are collected here and used in the loop after the nested one.
   std::vector<bool> rightMatched(right.size()), rightNull(right.size());
   std::vector<int> rightMatches(right.size());
   for (const LeftRow& l : left) {
      int matches = 0;
      bool anyNull = false;
      for (size_t j = 0; j < right.size(); ++j) {
         Truth t = condition.judge(l, right[j]);
         // An unknown pair is not a match for any kind; it is remembered for the mark kinds, where
         // it decides between FALSE and NULL.
         if (t == Truth::Null) {
            anyNull = true;
            rightNull[j] = true;
         }
         if (t != Truth::True) continue;
         ++matches;
         rightMatched[j] = true;
         ++rightMatches[j];
         // These kinds deliver a row per matching pair. The semi, anti and mark kinds deliver a
         // row at most once however many partners it has, so they are handled after the inner
         // loop.
         if (kind == JoinType::Inner || kind == JoinType::LeftOuter || kind == JoinType::RightOuter || kind == JoinType::FullOuter ||
             kind == JoinType::LeftSingle || kind == JoinType::RightSingle)
            rows.push_back(rowText(l.id, right[j].id, kind));
      }
      // The pairs collected so far are dropped, as the compiled join is expected to fail as a
      // whole and not to give a partial result.
      if (kind == JoinType::LeftSingle && matches > 1) return std::nullopt;
      if ((kind == JoinType::LeftOuter || kind == JoinType::FullOuter || kind == JoinType::LeftSingle) && matches == 0)
         rows.push_back(rowText(l.id, std::nullopt, kind));
      if (kind == JoinType::LeftSemi && matches > 0) rows.push_back(rowText(l.id, std::nullopt, kind));
      if (kind == JoinType::LeftAnti && matches == 0) rows.push_back(rowText(l.id, std::nullopt, kind));
      if (kind == JoinType::LeftMark) {
         // TRUE wins over NULL and NULL over FALSE: one match settles the mark even if other
         // comparisons were unknown. If the join's marker cannot hold NULL, an unknown comparison
         // counts as FALSE.
         MarkClass mark = matches ? MarkClass::True : (anyNull && nullableMarker) ? MarkClass::Null : MarkClass::False;
         if (mark == markClass) rows.push_back(rowText(l.id, std::nullopt, kind));
      }
   }
   // Adds what depends on the right rows as a whole. For the kinds that follow the left side alone
   // nothing is added here.
   for (size_t j = 0; j < right.size(); ++j) {
      // Here the partners of one right row are counted over all left rows, so the check has to
      // wait for the end of the nested loop.
      if (kind == JoinType::RightSingle && rightMatches[j] > 1) return std::nullopt;
      if ((kind == JoinType::RightOuter || kind == JoinType::FullOuter || kind == JoinType::RightSingle) && !rightMatched[j])
         rows.push_back(rowText(std::nullopt, right[j].id, kind));
      if (kind == JoinType::RightSemi && rightMatched[j]) rows.push_back(rowText(std::nullopt, right[j].id, kind));
      if (kind == JoinType::RightAnti && !rightMatched[j]) rows.push_back(rowText(std::nullopt, right[j].id, kind));
      if (kind == JoinType::RightMark) {
         MarkClass mark = rightMatched[j] ? MarkClass::True : (rightNull[j] && nullableMarker) ? MarkClass::Null : MarkClass::False;
         if (mark == markClass) rows.push_back(rowText(std::nullopt, right[j].id, kind));
      }
   }
   // The ids are sorted as text, "10|101" before "2|100". That is enough, since run sorts its rows
   // the same way.
   std::sort(rows.begin(), rows.end());
   return rows;
}

// Machine code through LLVM, or the VM.
enum class CodeForm { VM, LLVM };

// The rows of the compiled join (the ids of the sides it produces; for a mark join those of one mark class), sorted.
std::vector<std::string> run(JoinType kind, const Condition& condition, const std::vector<LeftRow>& left, const std::vector<RightRow>& right,
                             CodeForm form, MarkClass markClass, bool& nullableMarker) {
   // Has to come before the query is compiled, because compilation measures the depth of the stack
   // from this base.
   Thread::markStackBase();
   std::vector<const algebra::IU*> l, r;
   std::vector<std::vector<Key>> leftValues, rightValues;
   for (const LeftRow& row : left) leftValues.push_back({row.id, row.k, row.k2});
   for (const RightRow& row : right) rightValues.push_back({row.id, row.k, row.k2, row.v});
   // Fills l in the order id, k, k2. Both inputs must be made before the condition is built,
   // because build indexes into l and r.
   auto leftInput = values({bigintColumn, nullableBigint, nullableBigint}, leftValues, l);
   // The right k is an integer against the bigint k on the left, so the plain key comparison
   // already joins two widths.
   auto rightInput = values({bigintColumn, nullableInteger, nullableBigint, nullableBigint}, rightValues, r);
   std::unique_ptr<algebra::Join> join = algebra::Join::create(kind, std::move(leftInput), std::move(rightInput), condition.build(l, r));
   // Fixes the method for all conditions, also for those without an equality key, so that the hash
   // join is what gets tested.
   join->setMethod(algebra::Join::Method::Hash);
   // Reported back to the caller, whose reference needs it to judge unknown comparisons. It is
   // read while join still owns the operator, before the move in the next statement.
   nullableMarker = join->getMarker() && join->getMarker()->getType().isNullable();
   std::unique_ptr<algebra::Operator> plan = std::move(join);
   // The marker is not an output column. A selection on top keeps the rows of the wanted class, so
   // three runs together show the mark of each row.
   if (kind == JoinType::LeftMark || kind == JoinType::RightMark) {
      const algebra::IU* marker = static_cast<algebra::Join&>(*plan).getMarker();
      std::unique_ptr<algebra::Expression> wanted = markClass == MarkClass::Null ? algebra::Const::createNullBool()
                                                                                 : algebra::Const::createBool(markClass == MarkClass::True);
      // The mode Is makes the comparison with NULL true for a NULL marker; with Equal the result
      // would be unknown and the NULL class would always be empty.
      plan = std::make_unique<algebra::Select>(std::move(plan), compare(ref(marker), std::move(wanted), Mode::Is));
   }
   // Just the ids are delivered. They identify a row, and their order, left before right, has to
   // agree with rowText.
   std::vector<const algebra::IU*> outputs;
   if (producesLeft(kind)) outputs.push_back(l[0]);
   if (producesRight(kind)) outputs.push_back(r[0]);
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(plan), true, outputs, std::vector<std::string>{});

   std::vector<std::string> rows;
   // The callback appends to rows by reference, so rows has to outlive the executions below, and a
   // NULL id is the padding of a row without partner.
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
      std::string text;
      for (size_t i = 0; i < row.size(); ++i)
         text += (i ? "|" : "") + (row[i].isNull() ? std::string("NULL") : std::to_string(row[i].getIntegerValue(row[i].getType())));
      rows.push_back(text);
   });
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   // Stays empty for the VM; a backend is passed on just for machine code.
   std::unique_ptr<Backend> code;
   if (form == CodeForm::LLVM) code = std::make_unique<LLVMBackend>(Backend::nullResolver, true);
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target, std::move(code));
   test::QueryRun execution;
   execution.run(*query);
   // The order in which a hash join delivers its rows is not part of the expectation, so they are
   // compared sorted.
   std::sort(rows.begin(), rows.end());
   // A second execution starts from an empty table.
   std::vector<std::string> first = rows;
   // The same consumer serves both executions and keeps appending, so the first result is copied
   // and the list emptied before the second one.
   rows.clear();
   execution.run(*query);
   std::sort(rows.begin(), rows.end());
   EXPECT_EQ(rows, first) << "a second execution";
   return first;
}

// The kinds compareAll goes through; a kind that is not listed here is not compared with the
// reference.
constexpr JoinType allKinds[] = {JoinType::Inner,     JoinType::LeftOuter, JoinType::RightOuter, JoinType::FullOuter,
                                 JoinType::LeftSemi,  JoinType::RightSemi, JoinType::LeftAnti,   JoinType::RightAnti,
                                 JoinType::LeftMark,  JoinType::RightMark, JoinType::LeftSingle, JoinType::RightSingle};

bool isMark(JoinType kind) { return kind == JoinType::LeftMark || kind == JoinType::RightMark; }
bool isSingle(JoinType kind) { return kind == JoinType::LeftSingle || kind == JoinType::RightSingle; }

// Runs every kind under every condition over the rows and compares with the reference; a single join whose
// reference has a second partner must raise 21000.
void compareAll(const std::vector<LeftRow>& left, const std::vector<RightRow>& right, CodeForm form) {
   // The seven conditions take 16 queries each: ten kinds with one query and the two mark kinds
   // with three. That makes 112 compiled queries per call, so the inputs should stay small.
   for (const Condition& condition : conditions()) {
      for (JoinType kind : allKinds) {
         SCOPED_TRACE(std::string(condition.name) + ", kind " + std::to_string(static_cast<int>(kind)));
         // For kinds without a marker the class has no effect, and this single entry makes the
         // loop run once.
         std::vector<MarkClass> classes{MarkClass::True};
         if (isMark(kind)) classes = {MarkClass::True, MarkClass::False, MarkClass::Null};
         for (MarkClass markClass : classes) {
            SCOPED_TRACE("mark class " + std::to_string(static_cast<int>(markClass)));
            bool nullableMarker = false;
            // The reference goes first here, because its result decides whether rows or an error
            // are expected. Single joins have no mark to judge, so false is passed for the marker.
            if (isSingle(kind)) {
               std::optional<std::vector<std::string>> expected = reference(kind, condition, left, right, false, markClass);
               if (!expected) {
                  EXPECT_EQ(ir::test::sqlstateOf([&] { run(kind, condition, left, right, form, markClass, nullableMarker); }), "21000");
                  continue;
               }
               EXPECT_EQ(run(kind, condition, left, right, form, markClass, nullableMarker), *expected);
               continue;
            }
            // Must run before the reference, which takes the nullableMarker that this call sets.
            std::vector<std::string> actual = run(kind, condition, left, right, form, markClass, nullableMarker);
            EXPECT_EQ(actual, *reference(kind, condition, left, right, nullableMarker, markClass));
         }
      }
   }
}

TEST(HashJoinTranslatorTest, EveryKindMatchesANestedLoopOverRandomRowsInTheVM) {
   for (uint64_t fallback : {1u, 2u, 3u}) {
      norda::test::TestSeed seed(fallback);
      std::mt19937_64 random(seed.value);
      // Few key values: repeated keys on both sides, and NULLs.
      std::vector<LeftRow> left = leftRows(random, 24, 5);
      // Drawn after the left rows from the same generator, so changing the number of left rows
      // changes the right rows as well.
      std::vector<RightRow> right = rightRows(random, 20, 5);
      compareAll(left, right, CodeForm::VM);
   }
}

TEST(HashJoinTranslatorTest, EveryKindMatchesANestedLoopAsMachineCode) {
   norda::test::TestSeed seed(7);
   std::mt19937_64 random(seed.value);
   compareAll(leftRows(random, 16, 4), rightRows(random, 14, 4), CodeForm::LLVM);
}

TEST(HashJoinTranslatorTest, SingleKindsWithOnePartnerAtMostAndEmptyInputs) {
   // Unique keys on the side a single join looks up: no error, and the reference shows each row once.
   std::vector<LeftRow> left{{1, 1, 1}, {2, 2, 2}, {3, std::nullopt, 3}, {4, 9, 4}};
   // Comparing k gives the pairs 1|101 and 2|102; the null-safe key adds 3|104. Under the
   // condition "true" each row has four partners, so there the single kinds are still expected to
   // raise the error.
   std::vector<RightRow> right{{101, 1, 1, 5}, {102, 2, std::nullopt, 5}, {103, 3, 3, 5}, {104, std::nullopt, 4, 5}};
   compareAll(left, right, CodeForm::VM);
   // Either input empty.
   compareAll(left, {}, CodeForm::VM);
   // With no left rows nothing is judged at all: right outer and right single pad each right row,
   // right anti keeps each, and the right marks are FALSE even for NULL keys.
   compareAll({}, right, CodeForm::VM);
}

// One key column's values: constants of its type, NULL for none.
struct KeyColumn {
   // The declared type of the column; the values below have to be of this type, and NULLs are made
   // with it.
   Type type;
   std::vector<std::optional<norda::SqlValue>> values;
};

// Takes the stored integer of the type, so for a numeric of scale 2 the argument 150 means 1.50.
std::optional<norda::SqlValue> number(int64_t scaled, Type type) { return norda::SqlValue::fromInteger(scaled, type); }
std::optional<norda::SqlValue> string(const char* text, Type type) { return norda::SqlValue::fromStringCopy(text, type); }

// The ids of the rows of an inner join of two VALUES lists (id, key) on their keys, as "left|right", sorted.
std::vector<std::string> joinedIds(const KeyColumn& left, const KeyColumn& right) {
   Thread::markStackBase();
   std::vector<const algebra::IU*> l, r;
   // Builds one input. firstId separates the sides, and since ids follow the position, "1|102" in
   // an expected row means the second left value and the third right value.
   auto list = [](const KeyColumn& column, int64_t firstId, std::vector<const algebra::IU*>& ius) {
      std::vector<std::unique_ptr<algebra::IU>> output;
      output.push_back(std::make_unique<algebra::IU>(bigintColumn));
      output.push_back(std::make_unique<algebra::IU>(column.type));
      // The pointers are taken before output moves into the operator; they point to the columns,
      // not into the vector, and so survive the move.
      for (auto& iu : output) ius.push_back(iu.get());
      std::vector<algebra::TableConstruction::Row> rows;
      for (size_t i = 0; i < column.values.size(); ++i) {
         algebra::TableConstruction::Row row;
         row.push_back(bigint(firstId + static_cast<int64_t>(i)));
         row.push_back(column.values[i] ? algebra::Const::create(*column.values[i]) : algebra::Const::createNull(column.type));
         rows.push_back(std::move(row));
      }
      return std::make_unique<algebra::TableConstruction>(std::move(output), std::move(rows));
   };
   auto leftInput = list(left, 0, l);
   auto rightInput = list(right, 100, r);
   // The keys are compared as they are, without a cast in the plan, so bringing different types to
   // a common form is left to the code under test.
   auto join = algebra::Join::create(JoinType::Inner, std::move(leftInput), std::move(rightInput), compare(ref(l[1]), ref(r[1]), Mode::Equal));
   join->setMethod(algebra::Join::Method::Hash);
   auto root = std::make_unique<algebra::ExecutionTarget>(std::move(join), true, std::vector<const algebra::IU*>{l[0], r[0]}, std::vector<std::string>{});
   std::vector<std::string> rows;
   CallbackConsumer consumer([&](std::vector<norda::SqlValue> row) {
      // No NULL check is needed: an inner join pads nothing, and the id columns are not nullable.
      rows.push_back(std::to_string(row[0].getIntegerValue(row[0].getType())) + "|" + std::to_string(row[1].getIntegerValue(row[1].getType())));
   });
   std::unique_ptr<ExecutionTarget> target = consumer.createExecutionTarget({});
   std::unique_ptr<CompiledQuery> query = CompiledQuery::compile(*root, *target);
   test::QueryRun execution;
   execution.run(*query);
   std::sort(rows.begin(), rows.end());
   return rows;
}

TEST(HashJoinTranslatorTest, KeysOfDifferentTypesMatchByTheirValues) {
   // The digits after the type tag and the nullable flag give precision and scale, so the same
   // value is stored as different integers: 1.50 is 150 in numeric2 and 15000 in numeric4.
   const Type numeric2(TypeTag::Numeric, true, 10, 2), numeric4(TypeTag::Numeric, true, 12, 4), integer(TypeTag::Integer, true);
   const Type shortText(TypeTag::Varchar, true, 3), text(TypeTag::Varchar, true), date(TypeTag::Date, true);
   struct Case {
      const char* name;
      KeyColumn left, right;
      std::vector<std::string> rows;
   };
   // In the first case 1.50 meets 1.5000, 2.25 meets 2.2500 but not 2.2510, and -0.01 meets
   // -0.0100, which gives "0|100", "1|102" and "3|104"; the NULLs on both sides do not meet. A
   // comparison of the raw integers would find none of these pairs.
   const Case cases[] = {
      {"numerics of different scales",
       {numeric2, {number(150, numeric2), number(225, numeric2), std::nullopt, number(-1, numeric2)}},
       {numeric4, {number(15000, numeric4), number(22510, numeric4), number(22500, numeric4), std::nullopt, number(-100, numeric4)}},
       {"0|100", "1|102", "3|104"}},
      {"an integer and a numeric", {integer, {number(2, integer), number(3, integer), std::nullopt}},
       {numeric2, {number(200, numeric2), number(301, numeric2), number(300, numeric2)}}, {"0|100", "1|102"}},
      {"texts of different lengths", {shortText, {string("abc", shortText), string("ab", shortText), std::nullopt}},
       {text, {string("abc", text), string("abcd", text), string("ab", text), std::nullopt}}, {"0|100", "1|102"}},
      {"dates", {date, {number(18262, date), number(18263, date)}}, {date, {number(18263, date), std::nullopt, number(18262, date)}},
       {"0|102", "1|100"}},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(joinedIds(c.left, c.right), c.rows);
      // Either side may be the stored one.
      std::vector<std::string> mirrored;
      for (const std::string& row : joinedIds(c.right, c.left)) {
         size_t bar = row.find('|');
         // With the inputs swapped the ids are swapped too: the pair "1|102" arrives as "2|101".
         // Adding 100 to the first id and taking 100 from the second restores 102 and 1, which are
         // then written in the original order.
         int64_t stored = std::stoll(row.substr(0, bar)) + 100, probing = std::stoll(row.substr(bar + 1)) - 100;
         mirrored.push_back(std::to_string(probing) + "|" + std::to_string(stored));
      }
      // The rows came sorted by the other side's id, so turning them round can break the order the
      // expectation is written in.
      std::sort(mirrored.begin(), mirrored.end());
      EXPECT_EQ(mirrored, c.rows);
   }
}

TEST(HashJoinTranslatorTest, MarksOfEqualityKeysAreThreeValued) {
   // x IN (SELECT k ...) with x a right key and the subquery's keys stored: TRUE, FALSE or NULL per right row.
   const Condition& equality = conditions().front();
   struct Case {
      const char* name;
      // The rows of the list behind IN. The condition reads just their k, so the remaining key is
      // filled with 0.
      std::vector<LeftRow> stored;
      // The k of the single right row, the x of the IN.
      Key probe;
      MarkClass mark;
   };
   // Over an empty list no comparison takes place, so even a NULL probe is FALSE. As soon as one
   // comparison is unknown and none is true, the mark is NULL.
   const Case cases[] = {
      {"NULL IN a list with a value", {{1, 1, 0}}, std::nullopt, MarkClass::Null},
      {"NULL IN an empty list", {}, std::nullopt, MarkClass::False},
      {"no match in a list holding NULL", {{1, 1, 0}, {2, std::nullopt, 0}}, 2, MarkClass::Null},
      {"a match in a list holding NULL", {{1, 1, 0}, {2, std::nullopt, 0}}, 1, MarkClass::True},
      {"1 IN (SELECT NULL), whose NOT is not true either", {{1, std::nullopt, 0}}, 1, MarkClass::Null},
      {"no match in a list without NULL", {{1, 1, 0}, {2, 2, 0}}, 3, MarkClass::False},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // One row with id 100, so a run delivers either "100" or nothing.
      std::vector<RightRow> probing{{100, c.probe, 0, 0}};
      // All three classes are asked for each case, which shows both that the row has the expected
      // mark and that it does not appear under another one.
      for (MarkClass markClass : {MarkClass::True, MarkClass::False, MarkClass::Null}) {
         bool nullableMarker = false;
         std::vector<std::string> rows = run(JoinType::RightMark, equality, c.stored, probing, CodeForm::VM, markClass, nullableMarker);
         // Both k columns are nullable, so the join has to declare its marker nullable; otherwise
         // NULL could not be told from FALSE.
         EXPECT_TRUE(nullableMarker);
         EXPECT_EQ(rows, markClass == c.mark ? std::vector<std::string>{"100"} : std::vector<std::string>{});
      }
   }
}

}
}
