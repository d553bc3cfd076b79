// The part of a transaction that scheduling, query execution and the connection use: cancellation, statistics, time counters, the end of the transaction and its savepoints.
#pragma once

#include "infra/parallel/IoStatistics.hpp"
#include "infra/parallel/QueryStatistics.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace norda {

class Session;
class ZoneInfo;

// Shared by every thread working for the transaction's statement. The run time's transaction
// (rts/transaction) completes it with the databases it spans; this layer only keeps savepoint
// names, for transactions that span no database.
class TransactionBase {
   public:
   // session is the one the transaction belongs to; code that reaches no session may pass null.
   explicit TransactionBase(Session* session) : session(session) {}
   TransactionBase(const TransactionBase&) = delete;
   TransactionBase& operator=(const TransactionBase&) = delete;
   virtual ~TransactionBase() = default;

   // The calling thread's transaction, or null.
   static TransactionBase* getCurrentTransaction() noexcept;
   // The calling thread's transaction; 25P01 "There is no active SQL transaction." when none.
   static TransactionBase& requireCurrentTransaction();
   // Returns the previous one.
   static TransactionBase* setCurrentTransaction(TransactionBase* transaction) noexcept;

   // Raises the cancellation state to value; never lowers it.
   void setCanceledState(uint8_t value) noexcept;
   bool isCanceled() const noexcept { return canceledState.load(std::memory_order_acquire) != 0; }
   // Throws the canceled error (57014) once the state is not 0.
   void checkForCancelation() const;
   // The same for the calling thread's transaction, if any: for work that is handed none, such as the
   // analysis, optimization and code generation of a statement.
   static void checkCurrentForCancelation();

   // Ends the transaction keeping its work. The transaction holds no storage of its own yet:
   // the work of attached databases is what a commit makes durable. Its savepoints end with it.
   virtual void commit();
   // Ends the transaction discarding its work; its savepoints end with it.
   virtual void rollback();
   // Records the transaction's current state under the name as its newest savepoint; an
   // existing savepoint of the name is removed first. 54000 past 100 savepoints.
   virtual void createSavepoint(const std::string& name);
   // Removes the savepoint of the name (later ones stay); 3B001 when there is none.
   virtual void releaseSavepoint(const std::string& name);
   // Returns to the state of the savepoint of the name, which stays, and removes the
   // savepoints made after it; 3B001 when there is none. The cancellation state is not touched.
   virtual void rollbackToSavepoint(const std::string& name);
   // The savepoint names, oldest first.
   const std::vector<std::string>& getSavepoints() const noexcept { return savepoints; }
   // The values a session parameter had before the transaction changed it, for a rollback to give back; a
   // transaction that belongs to no session has none to keep.
   virtual void recordParameterChange(std::string, std::vector<std::string>) {}

   Session& getSession() const noexcept { return *session; }
   // Null for a transaction that belongs to no session.
   Session* tryGetSession() const noexcept { return session; }

   // 0 not canceled; 1 to 3 canceled, higher values by stronger causes. One byte, which
   // generated code reads through a plain pointer.
   std::atomic<uint8_t> canceledState{0};
   // Microseconds spent in scheduler-aware waits.
   std::atomic<uint64_t> waitTime{0};
   QueryStatistics statistics;
   // Present while the transaction collects storage I/O statistics.
   std::unique_ptr<IoStatistics> ioStatistics;
   // Milliseconds of execution by compilation mode 0, 1 and 2.
   std::atomic<uint64_t> executionTime[3] = {};
   // Adaptive compilation of the statement's generated code: compile nanoseconds (all, cheap,
   // optimised), the compile milliseconds expected beforehand, compilations that took longer
   // than expected, and the execution milliseconds expected of the upgraded code.
   std::atomic<uint64_t> compileNanosTotal{0};
   std::atomic<uint64_t> compileNanosCheap{0};
   std::atomic<uint64_t> compileNanosOptimized{0};
   std::atomic<uint64_t> expectedCompileMillisCheap{0};
   std::atomic<uint64_t> expectedCompileMillisOptimized{0};
   std::atomic<uint64_t> overdueCompileCount{0};
   std::atomic<uint64_t> estimatedExecutionMillisCheap{0};
   std::atomic<uint64_t> estimatedExecutionMillisOptimized{0};
   // Called by query tasks after they stored an error; may be empty.
   std::function<void()> errorCallback;
   // The machine's local time zone as the transaction first used it (rts/runtime/TransactionTimeZone).
   std::atomic<const ZoneInfo*> localTimeZone{nullptr};
   // The current time as the transaction first read it, 0 before (rts/runtime/datetime/TransactionTimestamp.cpp).
   std::atomic<uint64_t> firstTimestamp{0};
   // The files into which the transaction's external readers copied their input (UTF-8 paths).
   std::vector<std::string> externalDumpFiles;
   // READ ONLY: statements that write data or change the catalog are refused before they run.
   bool readOnly = false;
   // The transaction is a block a BEGIN opened, which outlives its statements.
   bool explicitBlock = false;

   protected:
   // The index of the savepoint of the name; throws 3B001 when there is none.
   size_t findSavepoint(const std::string& name) const;

   std::vector<std::string> savepoints;

   private:
   Session* session;
};

// Makes a transaction the calling thread's for the scope's lifetime, then puts the previous one back.
class CurrentTransactionScope {
   public:
   explicit CurrentTransactionScope(TransactionBase& transaction) : previous(TransactionBase::setCurrentTransaction(&transaction)) {}
   ~CurrentTransactionScope() { TransactionBase::setCurrentTransaction(previous); }
   CurrentTransactionScope(const CurrentTransactionScope&) = delete;
   CurrentTransactionScope& operator=(const CurrentTransactionScope&) = delete;

   private:
   TransactionBase* previous;
};

static_assert(sizeof(std::atomic<uint8_t>) == 1);

}
