// The mapping from statement kinds to command tags.
#include "tools/nordad/CommandTag.hpp"

#include "cts/compiler/CreateTableSelect.hpp"
#include "cts/compiler/TableStatements.hpp"
#include "tools/nordad/Messages.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <array>

namespace server {

namespace {

using K = norda::StatementKind;
using T = CommandTagKind;

// Maps the kind of a statement to the command tag reported for it, by using the kind's number as
// an index into a constant table. Compile-time checks tie the table's length and order to the
// enumeration, so the lookup needs no search. getCommandTagKind first follows EXECUTE to the
// statement it runs; the other two functions settle the CREATE TABLE AS cases themselves and leave
// the rest to it.
constexpr const char* modulePath = "norda/tools/nordad/ClientConnection";

// The lookup reads only the tag; the kind is there so that inKindOrder() can verify the row's
// position.
struct Entry {
   K kind;
   T tag;
};

// One entry per statement kind in kind order; Execute is resolved before the table is read.
constexpr Entry entries[] = {
   {K::AlterRole, T::AlterRole},
   {K::AlterSequence, T::AlterSequence},
   {K::AlterTable, T::AlterTable},
   {K::RenameFunction, T::AlterFunction},
   {K::RenameIndex, T::AlterIndex},
   {K::RenameRole, T::AlterRole},
   {K::RenameSchema, T::AlterSchema},
   {K::RenameSequence, T::AlterSequence},
   {K::RenameTable, T::AlterTable},
   {K::RenameView, T::AlterView},
   {K::AttachDatabase, T::AttachDatabase},
   {K::Comment, T::Comment},
   {K::CreateAggregate, T::CreateAggregate},
   {K::CreateExternalTable, T::CreateExternalTable},
   {K::CreateFunction, T::CreateFunction},
   {K::CreateIndex, T::CreateIndex},
   {K::CreateRole, T::CreateRole},
   {K::CreateSchema, T::CreateSchema},
   {K::CreateSequence, T::CreateSequence},
   {K::CreateTable, T::CreateTable},
   {K::CreateType, T::CreateType},
   {K::CreateView, T::CreateView},
   {K::DetachDatabase, T::DetachDatabase},
   {K::DropExternalTable, T::DropExternalTable},
   {K::DropFunction, T::DropFunction},
   {K::DropIndex, T::DropIndex},
   {K::DropRole, T::DropRole},
   {K::DropSchema, T::DropSchema},
   {K::DropSequence, T::DropSequence},
   {K::DropTable, T::DropTable},
   {K::DropType, T::DropType},
   {K::DropView, T::DropView},
   {K::Grant, T::Grant},
   {K::Revoke, T::Revoke},
   {K::GrantRole, T::Grant},
   {K::RevokeRole, T::Revoke},
   {K::AlterDatabase, T::AlterDatabase},
   {K::Analyze, T::Analyze},
   {K::Begin, T::Begin},
   {K::Call, T::Call},
   {K::CloseExternalStream, T::CloseExternalStream},
   {K::Commit, T::Commit},
   {K::Copy, T::Copy},
   {K::CopyExternalStream, T::Copy},
   {K::CreateDatabase, T::CreateDatabase},
   {K::CreateExternalStream, T::CreateExternalStream},
   {K::CreateTableSelect, T::Select},
   {K::CloseCursor, T::CloseCursor},
   {K::CloseAllCursors, T::CloseCursorAll},
   {K::DeclareCursor, T::DeclareCursor},
   {K::Fetch, T::Fetch},
   {K::Move, T::Move},
   {K::Deallocate, T::Deallocate},
   {K::DeallocateAll, T::DeallocateAll},
   {K::Statement, T::Statement},
   {K::Delete, T::Delete},
   {K::DropDatabase, T::DropDatabase},
   {K::DropExternalStream, T::DropExternalStream},
   // Never read: EXECUTE reports the tag of the statement it runs.
   {K::Execute, T::Statement},
   {K::Explain, T::Explain},
   {K::Insert, T::Insert},
   {K::Prepare, T::Prepare},
   {K::ReleaseSavepoint, T::Release},
   {K::ResetTransactionIsolationLevel, T::Reset},
   {K::Reset, T::Reset},
   {K::Rollback, T::Rollback},
   {K::RollbackToSavepoint, T::Rollback},
   {K::Savepoint, T::Savepoint},
   {K::Select, T::Select},
   {K::Set, T::Set},
   {K::SetTransaction, T::Set},
   {K::SetSessionCharacteristics, T::Set},
   {K::Show, T::Show},
   {K::Truncate, T::TruncateTable},
   {K::Update, T::Update},
   {K::ValidateDatabase, T::ValidateDatabase},
};

// A statement kind added without a row here stops the build instead of shifting or missing a tag
// at run time.
static_assert(std::size(entries) == norda::statementKindCount);

// Row i must hold the kind with number i. RenameFunction, for instance, is in row 3 and so must
// have the value 3; swapping it with a neighbour makes this false.
constexpr bool inKindOrder() {
   for (unsigned i = 0; i < std::size(entries); ++i)
      if (static_cast<unsigned>(entries[i].kind) != i) return false;
   return true;
}
// Together with the length check this is what allows entries[index] to be read without comparing
// its kind.
static_assert(inKindOrder());

}

// For an EXECUTE whose prepared statement is another EXECUTE that runs a SELECT, executedKind is
// called twice, giving Execute and then Select. It must move one step along the chain at each
// call, or the loop would not end.
CommandTagKind getCommandTagKind(norda::StatementKind kind, const std::function<norda::StatementKind()>& executedKind) {
   while (kind == K::Execute) kind = executedKind();
   // Being unsigned, the index needs only the upper bound check below.
   auto index = static_cast<unsigned>(kind);
   // A kind byte outside the table is a fault of the statement that reported it.
   if (index >= std::size(entries))
      throw norda::RuntimeException(norda::makeSqlstate("XX000"),
         norda::LocalizedString(modulePath, "unknown statement kind {0}", index));
   return entries[index].tag;
}

// Both special cases have to come before the table, which would answer Select for a
// CreateTableSelect and CreateTable for a CreateTable.
CommandTagKind getCompletedCommandTagKind(const norda::Statement& ran) {
   if (const auto* createTableAs = dynamic_cast<const norda::CreateTableSelect*>(&ran); createTableAs && !createTableAs->createdTable())
      return CommandTagKind::CreateTableAs;
   // A CREATE TABLE AS written WITH NO DATA arrives as a CreateTable with this flag set, so the
   // statement kind alone cannot tell it from an ordinary CREATE TABLE.
   if (const auto* create = dynamic_cast<const norda::CreateTable*>(&ran); create && create->withNoData)
      return CommandTagKind::CreateTableAs;
   // The empty callback means that an EXECUTE must already have been replaced by the statement it
   // ran; calling it would throw std::bad_function_call.
   return getCommandTagKind(ran.getKindCode(), nullptr);
}

std::string statementNameOf(norda::StatementKind kind) {
   // Preset for CreateTableSelect, whose table entry would yield the SELECT tag; for other kinds
   // formatCommandTag writes the buffer.
   char tag[50] = "CREATE TABLE AS";
   if (kind != K::CreateTableSelect) formatCommandTag(tag, static_cast<uint8_t>(getCommandTagKind(kind, nullptr)), 0);
   // The conversion to std::string copies the text up to its terminator, so the result outlives
   // the local buffer.
   return tag;
}

}
