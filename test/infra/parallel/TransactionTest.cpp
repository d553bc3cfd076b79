// Tests of a transaction's savepoints and one-way cancellation state.
#include "infra/parallel/Transaction.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

using Names = std::vector<std::string>;

// Turns the outcome of a call into one string, the SQLSTATE followed by the message, so that a
// test can compare both at once. Exceptions of other types pass through and fail the test.
template <class Fn>
std::string stateOf(Fn&& fn) {
   try {
      fn();
   } catch (const RuntimeException& error) {
      return toString(error.state) + " " + error.message.original();
   }
   return "no error";
}

// Creating "b" again drops the earlier one and appends the new one, so a, b, c, b leaves a, c, b.
// Rolling back to "c" removes what came after it but keeps "c" itself, while releasing "a" removes
// "a" and leaves the later "c".
TEST(TransactionBase, SavepointsAreReleasedAndRolledBackToByName) {
   TransactionBase transaction(nullptr);
   transaction.createSavepoint("a");
   transaction.createSavepoint("b");
   transaction.createSavepoint("c");
   transaction.createSavepoint("b");
   EXPECT_EQ(transaction.getSavepoints(), (Names{"a", "c", "b"}));
   transaction.rollbackToSavepoint("c");
   EXPECT_EQ(transaction.getSavepoints(), (Names{"a", "c"}));
   transaction.releaseSavepoint("a");
   EXPECT_EQ(transaction.getSavepoints(), (Names{"c"}));
   EXPECT_EQ(stateOf([&] { transaction.releaseSavepoint("a"); }), "3B001 There is no savepoint with the name `a`.");
   EXPECT_EQ(stateOf([&] { transaction.rollbackToSavepoint("x"); }), "3B001 There is no savepoint with the name `x`.");
   transaction.commit();
   EXPECT_TRUE(transaction.getSavepoints().empty());
}

// The names "0" to "99" fill the limit exactly. The refused one is not stored, and creating "7"
// again moves it to the end without raising the count.
TEST(TransactionBase, HoldsAtMostOneHundredSavepoints) {
   TransactionBase transaction(nullptr);
   for (int i = 0; i < 100; ++i) transaction.createSavepoint(std::to_string(i));
   EXPECT_EQ(stateOf([&] { transaction.createSavepoint("one more"); }),
      "54000 A transaction cannot have more than 100 savepoints.");
   // Replacing a savepoint of the same name is no new one.
   EXPECT_EQ(stateOf([&] { transaction.createSavepoint("7"); }), "no error");
   EXPECT_EQ(transaction.getSavepoints().back(), "7");
   transaction.rollback();
   EXPECT_TRUE(transaction.getSavepoints().empty());
}

// Setting a lower state than the current one is ignored: 1 then 0 stays 1, and 3 then 2 stays 3. A
// failed rollback to a savepoint leaves the state as it is too.
TEST(TransactionBase, CancellationStateOnlyRises) {
   TransactionBase transaction(nullptr);
   EXPECT_FALSE(transaction.isCanceled());
   transaction.setCanceledState(1);
   transaction.setCanceledState(0);
   EXPECT_EQ(transaction.canceledState.load(), 1);
   transaction.setCanceledState(3);
   transaction.setCanceledState(2);
   EXPECT_EQ(transaction.canceledState.load(), 3);
   EXPECT_EQ(stateOf([&] { transaction.rollbackToSavepoint("x"); }), "3B001 There is no savepoint with the name `x`.");
   EXPECT_EQ(transaction.canceledState.load(), 3);
}

}
}
