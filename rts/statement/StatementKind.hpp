// The kind code every executable statement reports: what the statement is, for command tags and logs.
#pragma once

#include <cstdint>

namespace norda {

// Statements with a query-interface result (queries, EXECUTE, FETCH, debug print and constant
// results) report the kind the compiler recorded for them; the others one fixed kind per
// class and variant.
enum class StatementKind : uint8_t {
   AlterRole = 0,
   AlterSequence = 1,
   AlterTable = 2,
   RenameFunction = 3,
   RenameIndex = 4,
   RenameRole = 5,
   RenameSchema = 6,
   RenameSequence = 7,
   // A table or one of its columns.
   RenameTable = 8,
   RenameView = 9,
   AttachDatabase = 10,
   Comment = 11,
   CreateAggregate = 12,
   CreateExternalTable = 13,
   CreateFunction = 14,
   CreateIndex = 15,
   CreateRole = 16,
   CreateSchema = 17,
   CreateSequence = 18,
   CreateTable = 19,
   CreateType = 20,
   CreateView = 21,
   DetachDatabase = 22,
   DropExternalTable = 23,
   DropFunction = 24,
   DropIndex = 25,
   DropRole = 26,
   DropSchema = 27,
   DropSequence = 28,
   DropTable = 29,
   DropType = 30,
   DropView = 31,
   Grant = 32,
   Revoke = 33,
   GrantRole = 34,
   RevokeRole = 35,
   AlterDatabase = 36,
   Analyze = 37,
   Begin = 38,
   // The procedures flush, save_session_db and load_session_db.
   Call = 39,
   CloseExternalStream = 40,
   Commit = 41,
   Copy = 42,
   CopyExternalStream = 43,
   CreateDatabase = 44,
   CreateExternalStream = 45,
   CreateTableSelect = 46,
   CloseCursor = 47,
   CloseAllCursors = 48,
   DeclareCursor = 49,
   Fetch = 50,
   Move = 51,
   Deallocate = 52,
   DeallocateAll = 53,
   // A query of the generic statement kind.
   Statement = 54,
   Delete = 55,
   DropDatabase = 56,
   DropExternalStream = 57,
   Execute = 58,
   Explain = 59,
   Insert = 60,
   Prepare = 61,
   ReleaseSavepoint = 62,
   ResetTransactionIsolationLevel = 63,
   Reset = 64,
   Rollback = 65,
   RollbackToSavepoint = 66,
   Savepoint = 67,
   Select = 68,
   Set = 69,
   SetTransaction = 70,
   SetSessionCharacteristics = 71,
   Show = 72,
   Truncate = 73,
   Update = 74,
   ValidateDatabase = 75,
};

// One more than the highest kind.
inline constexpr unsigned statementKindCount = 76;

}
