// The process management tables: norda_memory_usage (the machine's and the process's memory and the
// engine's global limit), norda_threads and norda_thread_usage (the scheduler's and the multiplexer's
// threads), and norda_event_logs (the JSON log files written since start-up), each sampled per scan.
#include "rts/types/Type.hpp"
#include "cts/infra/VirtualTableBase.hpp"
#include "infra/osdep/Memory.hpp"
#include "infra/osdep/ThreadPool.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/ServerInfrastructure.hpp"

#include <system_error>
#include <vector>

namespace norda {

namespace {

using namespace virtualtable;
using scheduler::ThreadInformation;

// Answers scans of four system tables from live process state: memory figures, the thread list,
// thread counts and log file names. Each table describes its columns once in describeColumns and
// writes rows in produce, which walks configuration.columns and writes the requested columns in
// that order. The column numbers are positions in the names list, so names, types and the cases in
// produce must stay in step. Both thread tables draw on enumerateThreads and the same test for
// scheduler threads, but take separate samples.
Setting<bool> enableEventLogsView(SettingOptions::Public, "enable_norda_event_logs_dmv",
   "Whether the dynamic management view `norda_event_logs` is available", false);

// Without a server infrastructure the list is empty: norda_threads then has no rows, while
// norda_thread_usage still has one row of two zeros.
std::vector<ThreadInformation> enumerateThreads() {
   ServerInfrastructure* infrastructure = ServerInfrastructure::get();
   return infrastructure ? infrastructure->enumerateThreads() : std::vector<ThreadInformation>{};
}

bool isSchedulerThread(const ThreadInformation& thread) { return thread.type != ThreadInformation::Type::Multiplexer; }

// A thread on its last job still counts as working. Any other state counts as idle in
// norda_thread_usage.
bool isActive(const ThreadInformation& thread) {
   return thread.state == ThreadInformation::State::Busy || thread.state == ThreadInformation::State::LastJob;
}

// The values index the names list in describeColumns: TotalMemoryLimit is 7, the eighth name. A
// new column must go to the same position in both.
enum MemoryColumn : uint32_t {
   Timestamp,
   TotalVirtualMemory,
   TotalVirtualMemoryUsed,
   TotalVirtualMemoryProcess,
   TotalPhysicalMemory,
   TotalPhysicalMemoryUsed,
   TotalPhysicalMemoryProcess,
   TotalMemoryLimit
};

// Produces exactly one row per successful scan.
class OsMemoryTable final : public VirtualTableBase {
   public:
   OsMemoryTable() : VirtualTableBase("norda_memory_usage", 8094, AccessScope::None) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"timestamp", "total_virtual_memory", "total_virtual_memory_used", "total_virtual_memory_process",
         "total_physical_memory", "total_physical_memory_used", "total_physical_memory_process", "total_memory_limit"};
      // Gives all eight columns the same non-null type first, so the next line has only the
      // timestamp to replace.
      types.assign(names.size(), Type(TypeTag::BigInt, false));
      types[Timestamp] = Type(TypeTag::TimestampTZ, false);
      hidden.assign(names.size(), false);
      isView = false;
   }

   void produce(Transaction&, Schema&, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      try {
         // Sampled once before the row begins, so the memory columns of a row come from one
         // measurement, and a failure while sampling leaves no half-written row.
         const MemoryStatistics memory;
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               // The timestamp is written as its 64-bit integer value, through the same writer as
               // the byte counts.
               case Timestamp: writeBigInt(rows, static_cast<int64_t>(DateTimeRuntime::currentTimestamp())); break;
               case TotalVirtualMemory: writeBigInt(rows, static_cast<int64_t>(memory.virtualTotal)); break;
               case TotalVirtualMemoryUsed: writeBigInt(rows, static_cast<int64_t>(memory.virtualSystem)); break;
               case TotalVirtualMemoryProcess: writeBigInt(rows, static_cast<int64_t>(memory.virtualProcess)); break;
               case TotalPhysicalMemory: writeBigInt(rows, static_cast<int64_t>(memory.physicalTotal)); break;
               case TotalPhysicalMemoryUsed: writeBigInt(rows, static_cast<int64_t>(memory.physicalSystem)); break;
               case TotalPhysicalMemoryProcess: writeBigInt(rows, static_cast<int64_t>(memory.physicalProcess)); break;
               case TotalMemoryLimit: {
                  // The resolved limit is 0 without a limit.
                  ServerInfrastructure* infrastructure = ServerInfrastructure::get();
                  // A missing infrastructure also yields 0, so a reader cannot tell it from an
                  // unset limit. The column is declared non-null and needs a value either way.
                  writeBigInt(rows, infrastructure ? static_cast<int64_t>(infrastructure->getGlobalMemoryLimit().resolve()) : 0);
                  break;
               }
               default: break;
            }
         }
      } catch (const std::system_error& error) {
         // The SQLSTATE is derived from the error code, with 58000, PostgreSQL's code for a system
         // error, passed along; the original error goes with the message.
         RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58000")),
            LocalizedString("rts/managementviews/MemoryStatistics",
               "A system error occurred while populating the `norda_memory_usage` table."),
            error);
      }
   }
};

enum ThreadColumn : uint32_t { ThreadId, ThreadType, ThreadState };

// Writes one row per thread, multiplexer threads included, unlike norda_thread_usage.
class ThreadsTable final : public VirtualTableBase {
   public:
   ThreadsTable() : VirtualTableBase("norda_threads", 8095, AccessScope::None) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"thread_id", "type", "state"};
      // The state alone is nullable, because multiplexer threads have none to show.
      types = {Type(TypeTag::BigInt, false), Type(TypeTag::Varchar, false), Type(TypeTag::Varchar, true)};
      hidden.assign(names.size(), false);
      isView = false;
   }

   void produce(Transaction&, Schema&, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      // The copy is taken once, so the space reserved below matches the number of rows written.
      const std::vector<ThreadInformation> threads = enumerateThreads();
      offsets.reserve(offsets.size() + threads.size());
      for (const ThreadInformation& thread : threads) {
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns) {
            switch (column) {
               case ThreadId: writeBigInt(rows, static_cast<int64_t>(thread.slot)); break;
               case ThreadType: writeText(rows, ThreadInformation::typeName(thread.type)); break;
               case ThreadState:
                  // The columns declared nullable need the nullable writers, so the state goes
                  // through writeNull or writeNullableText, while the type above uses writeText.
                  if (!isSchedulerThread(thread)) writeNull(rows);
                  // Shown as PostgreSQL's activity views name a working backend.
                  else if (thread.state == ThreadInformation::State::Busy) writeNullableText(rows, "active");
                  else writeNullableText(rows, ThreadInformation::stateName(thread.state));
                  break;
               default: break;
            }
         }
      }
   }
};

class ThreadsUsageTable final : public VirtualTableBase {
   public:
   ThreadsUsageTable() : VirtualTableBase("norda_thread_usage", 8096, AccessScope::None) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"total_threads_active", "total_threads_idle"};
      types.assign(names.size(), Type(TypeTag::BigInt, false));
      hidden.assign(names.size(), false);
      isView = false;
   }

   // Counts all threads before it begins the row, and writes that row even if there are none.
   void produce(Transaction&, Schema&, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      int64_t active = 0, idle = 0;
      for (const ThreadInformation& thread : enumerateThreads()) {
         // Multiplexer threads enter neither count, so the two columns add up to the scheduler
         // threads and not to the rows of norda_threads.
         if (!isSchedulerThread(thread)) continue;
         // The conditional yields the variable itself, so the increment hits the chosen counter.
         // Two Busy threads, one LastJob, one in another state and one multiplexer give active 3
         // and idle 1.
         ++(isActive(thread) ? active : idle);
      }
      beginRow(rows, offsets);
      for (uint32_t column : configuration.columns) {
         if (column == 0) writeBigInt(rows, active);
         else if (column == 1) writeBigInt(rows, idle);
      }
   }
};

// Writes one row per log file, and none if no file is listed.
class NordaEventLogsTable final : public VirtualTableBase {
   public:
   NordaEventLogsTable() : VirtualTableBase("norda_event_logs", 8099, AccessScope::None) {}

   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
      bool& isView) const override {
      names = {"log_file_name"};
      types = {Type(TypeTag::Varchar, false)};
      hidden.assign(names.size(), false);
      isView = false;
   }

   void produce(Transaction&, Schema&, const Configuration& configuration, VirtualTableRowData& rows,
      VirtualTableRowOffsets& offsets) const override {
      // The setting is checked on each scan, not when the table is set up, so describeColumns
      // still works while the view is disabled. A scan then fails with 42P01, PostgreSQL's code
      // for an undefined table, instead of returning an empty result.
      if (!enableEventLogsView.get())
         throw RuntimeException(makeSqlstate("42P01"),
            LocalizedString("rts/managementviews/NordaEventLogs", "The dynamic management view `norda_event_logs` is disabled."));
      for (const std::string& file : logging::getLogFiles()) {
         beginRow(rows, offsets);
         for (uint32_t column : configuration.columns)
            if (column == 0) writeText(rows, file);
      }
   }
};

// Registered in this order, which fixes their identifiers.
const OsMemoryTable memoryInstance;
const ThreadsTable threadsInstance;
const ThreadsUsageTable threadUsageInstance;
// Constructed whatever the setting says; the refusal comes from produce.
const NordaEventLogsTable eventLogsInstance;

}

}
