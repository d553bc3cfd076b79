// Tests of compiling transaction-control statements: kinds, modes, savepoint names and the refused forms.
#include "cts/compiler/CompilationOptions.hpp"
#include "cts/compiler/Compiler.hpp"

#include "cts/parser/ParseTree.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/TransactionControlStatement.hpp"

#include <gtest/gtest.h>

#include <string>

namespace norda {
namespace {

using Kind = TransactionControlStatement::Kind;
using Mode = TransactionControlStatement::Mode;

// The compiled statement, or the error's state and message.
struct Outcome {
   // Null when compile() caught an error, and also when the compiler returned no statement without
   // raising one, so error has to be looked at to tell the two apart.
   std::unique_ptr<Statement> statement;
   // Five-character SQLSTATE, a space, then the untranslated message, as in "42601 parsing
   // failed"; empty if nothing was thrown.
   std::string error;
   // The error's 1-based character position in the text, 0 for none.
   uint64_t position = 0;
};

// Runs one text through parser and compiler with a null pointer where a session could be given, so
// a statement that has to resolve names ends in 3F000. The default flags leave out
// OnlyTransactionControl.
Outcome compile(const std::string& text, uint8_t flags = CompilationOptions::AllowStdin | CompilationOptions::AllowStdout) {
   Outcome outcome;
   Thread::markStackBase();
   try {
      // The arena and the compiler die at the end of this block while the statement lives on in
      // the outcome. The tests read savepoint names after that, so a compiled statement must not
      // point into the parse tree.
      sqlparser::ParserArena arena;
      Compiler::parse(text, arena);
      Compiler compiler(nullptr, arena.getParseResult());
      CompilationOptions options(nullptr, flags);
      outcome.statement = compiler.compile(options);
   } catch (const RuntimeException& error) {
      // Exceptions of other types are not caught here and fail the calling test.
      outcome.error = toString(error.state) + " " + error.message.original();
      outcome.position = error.position;
   }
   return outcome;
}

// One accepted text and what its statement must report. The modes are Mode bits joined with |, 0
// if the text names none, and savepoint is "" for statements that carry no name.
struct CompileCase {
   const char* text;
   Kind kind;
   uint32_t modes;
   const char* savepoint;
   StatementKind code;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CompileCase; without it a failing case is printed as raw bytes instead of its SQL text.
void PrintTo(const CompileCase& c, std::ostream* out) { *out << c.text; }

class TransactionStatements : public testing::TestWithParam<CompileCase> {
   protected:
   // Savepoint statements are refused while this feature is at its default, so the cases with
   // SAVEPOINT, RELEASE and ROLLBACK TO need it switched on before they compile.
   void SetUp() override { savepointFeature.setAnyValue(std::any(true)); }
   // The setting outlives the fixture object. Left on, it would break the refused case that
   // expects "Savepoints are disabled." when both suites run in one process.
   void TearDown() override { savepointFeature.resetToDefault(); }
};

TEST_P(TransactionStatements, CompileToTheirKindModesAndName) {
   Outcome outcome = compile(GetParam().text);
   // Checked first and fatally, so that a refused text shows its message rather than just a null
   // statement below.
   ASSERT_EQ(outcome.error, "");
   auto* statement = dynamic_cast<TransactionControlStatement*>(outcome.statement.get());
   ASSERT_NE(statement, nullptr);
   EXPECT_EQ(statement->getKind(), GetParam().kind);
   EXPECT_EQ(statement->getModes(), GetParam().modes);
   EXPECT_EQ(statement->getSavepointName(), GetParam().savepoint);
   EXPECT_EQ(statement->getKindCode(), GetParam().code);
   EXPECT_FALSE(statement->allowsSpooling());
}

// The names show identifier folding: unquoted Sp becomes sp, while the quoted name keeps its case
// and its space, and its doubled quote becomes one, giving A "b. END and ABORT are other spellings
// and yield the Commit and Rollback kinds. Modes combine: "repeatable read, read only" must give
// exactly RepeatableRead | ReadOnly.
INSTANTIATE_TEST_SUITE_P(Compiler, TransactionStatements,
   testing::Values(CompileCase{"BEGIN", Kind::Begin, 0, "", StatementKind::Begin},
      CompileCase{"begin work isolation level repeatable read, read only", Kind::Begin,
         Mode::RepeatableRead | Mode::ReadOnly, "", StatementKind::Begin},
      CompileCase{"START TRANSACTION NOT DEFERRABLE READ WRITE", Kind::Begin, Mode::NotDeferrable | Mode::ReadWrite, "",
         StatementKind::Begin},
      CompileCase{"COMMIT TRANSACTION", Kind::Commit, 0, "", StatementKind::Commit},
      CompileCase{"END", Kind::Commit, 0, "", StatementKind::Commit},
      CompileCase{"ABORT WORK", Kind::Rollback, 0, "", StatementKind::Rollback},
      CompileCase{"ROLLBACK WORK TO SAVEPOINT Sp", Kind::RollbackToSavepoint, 0, "sp", StatementKind::RollbackToSavepoint},
      CompileCase{"ROLLBACK TO \"A \"\"b\"", Kind::RollbackToSavepoint, 0, "A \"b", StatementKind::RollbackToSavepoint},
      CompileCase{"SAVEPOINT x1", Kind::Savepoint, 0, "x1", StatementKind::Savepoint},
      CompileCase{"RELEASE x1", Kind::ReleaseSavepoint, 0, "x1", StatementKind::ReleaseSavepoint},
      CompileCase{"SET TRANSACTION ISOLATION LEVEL READ UNCOMMITTED", Kind::SetTransaction, Mode::ReadUncommitted, "",
         StatementKind::SetTransaction},
      CompileCase{"SET SESSION CHARACTERISTICS AS TRANSACTION DEFERRABLE", Kind::SetSessionCharacteristics,
         Mode::Deferrable, "", StatementKind::SetSessionCharacteristics},
      CompileCase{"RESET TRANSACTION ISOLATION LEVEL", Kind::ResetTransactionIsolationLevel, 0, "",
         StatementKind::ResetTransactionIsolationLevel}));

// The error is the whole string compile() builds, state and message together.
struct RefusedCase {
   const char* text;
   const char* error;
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.text; }

// Leaves the savepoint feature at its default, unlike TransactionStatements, because "SAVEPOINT a"
// must be refused here.
class RefusedStatements : public testing::TestWithParam<RefusedCase> {};

// Compares the full text, so the tokens a syntax error lists as expected, and their order, are
// part of the check. A change to the grammar that allows another token at one of these places
// changes the string.
TEST_P(RefusedStatements, FailWithAClearError) {
   EXPECT_EQ(compile(GetParam().text).error, GetParam().error);
}

// The cases fail at different stages: some in the parser (42601 syntax errors), some as features
// not supported (0A000), and some in analysis. ORDER BY 2 is invalid because the select list has
// one column, and the table t cannot be looked up without a session.
INSTANTIATE_TEST_SUITE_P(Compiler, RefusedStatements,
   testing::Values(RefusedCase{"PREPARE TRANSACTION 'g'", "0A000 two-phase commit not implemented yet"},
      RefusedCase{"ROLLBACK PREPARED 'g'", "0A000 two-phase commit not implemented yet"},
      RefusedCase{"SET TRANSACTION SNAPSHOT 'x'", "0A000 SET TRANSACTION SNAPSHOT not implemented yet"},
      RefusedCase{"SAVEPOINT a", "0A000 Savepoints are disabled."},
      RefusedCase{"BEGIN READ ONLY READ ONLY", "42601 conflicting or redundant options"},
      RefusedCase{"SET TRANSACTION",
         "42601 syntax error: got end-of-file, expected \"deferrable\", \"from\", \"isolation\", \"not\", \"read\", "
         "\"snapshot\", \"to\", '.', '='"},
      RefusedCase{"COMMIT now",
         "42601 syntax error: got identifier, expected end-of-file, \"prepared\", \"transaction\", \"work\", ';'"},
      RefusedCase{"BEGIN; COMMIT", "42601 syntax error: got \"commit\", expected end-of-file"},
      RefusedCase{"RELEASE \"\"", "42601 zero-length delimited identifier '\"\"'"},
      RefusedCase{"SELECT 1 FROM t", "3F000 no session to resolve names in"},
      RefusedCase{"(SELECT 1) ORDER BY 2", "42601 invalid column number in order-by"},
      RefusedCase{"create operator === (leftarg = integer)", "0A000 user-defined operators not implemented yet"},
      RefusedCase{"", "42601 parsing failed"}));

// Positions count characters, not bytes. In "SELECT 'ä' FROM FROM" the second FROM starts at
// character 17; counted in UTF-8 bytes it would be 18, since ä takes two. In "COMMIT now" the word
// now starts at 8. The messages are compared up to the offending token, leaving out the list of
// expected ones.
TEST(Compiler, SyntaxErrorsAreTheParsersWithTheirPosition) {
   Outcome word = compile("COMMIT now");
   EXPECT_EQ(word.position, 8u);
   Outcome end = compile("SELECT 'ä' FROM FROM");
   EXPECT_EQ(end.error.substr(0, 29), "42601 syntax error: got \"from");
   EXPECT_EQ(end.position, 17u);
   Outcome unreadable = compile("\\lexererror invalid characters in input");
   EXPECT_EQ(unreadable.error.substr(0, 30), "42601 syntax error: got Error,");
   EXPECT_EQ(unreadable.position, 1u);
}

// Empty statements before and after are skipped, but a second real statement is not accepted:
// "BEGIN; COMMIT" is among the refused cases.
TEST(Compiler, SemicolonsAroundOneStatementParse) {
   Outcome begin = compile(";;BEGIN;;");
   ASSERT_EQ(begin.error, "");
   auto* statement = dynamic_cast<TransactionControlStatement*>(begin.statement.get());
   ASSERT_NE(statement, nullptr);
   EXPECT_EQ(statement->getKind(), Kind::Begin);
}

// With OnlyTransactionControl a different statement is not an error: compile returns null and
// nothing is thrown. A caller has to test the pointer before using it.
TEST(Compiler, InAFailedTransactionOnlyTransactionControlCompiles) {
   Outcome select = compile("SELECT 1", CompilationOptions::AllowStdin | CompilationOptions::AllowStdout | CompilationOptions::OnlyTransactionControl);
   EXPECT_EQ(select.error, "");
   EXPECT_EQ(select.statement, nullptr);
   Outcome commit = compile("COMMIT", CompilationOptions::AllowStdin | CompilationOptions::AllowStdout | CompilationOptions::OnlyTransactionControl);
   EXPECT_NE(commit.statement, nullptr);
}

// Each compile() call makes its own Compiler, so the identifiers must rise across compiler
// instances. The test asks for a larger value, not for the next one.
TEST(Compiler, StatementIdentifiersRise) {
   Outcome first = compile("BEGIN");
   Outcome second = compile("BEGIN");
   ASSERT_NE(first.statement, nullptr);
   ASSERT_NE(second.statement, nullptr);
   EXPECT_GT(second.statement->getId(), first.statement->getId());
}

}
}
