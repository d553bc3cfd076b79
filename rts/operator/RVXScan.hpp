// The run-time scan of one table of an extract file. Semantic analysis opens the file through
// retrieveConnection and asks for its schema and statistics; the translator fills a Configuration
// and checks it with readColumnFormats at compile time; generated code calls enumerate, which cuts
// the table into morsels of 8192 rows, hands them to the scheduler's workers (or reads them on the
// calling thread) and calls the generated consumer once per block with a ScanData whose output
// buffers hold the values of the rows that passed the lambda restrictions as 16-byte words with one
// null flag per row.
#pragma once

#include "infra/util/Setting.hpp"
#include "infra/util/Data128.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/rvx/scan/ColumnFormat.hpp"
#include "rts/rvx/scan/RVXConnection.hpp"
#include "rts/types/Type.hpp"

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace norda {

class QueryResources;
class ThreadStateContainer;

namespace rvx {
class Column;
class Scan;
struct InferredColumn;
struct ExtractStatistics;
}

extern Setting<bool> rvxCacheConnection;             // rvx_cache_connection
extern Setting<unsigned long long> rvxDumpSchema;    // rvx_dump_schema

class [[gnu::visibility("default")]] RVXScan {
   public:
   static constexpr uint32_t blockSize = 8192;
   static constexpr uint32_t morselSize = 8192;

   // Which table of the file, and which of its rows: from offset on, limit of them (-1: all).
   struct Options {
      std::string schema = "Extract";
      std::string table = "Extract";
      int64_t offset = 0;
      int64_t limit = -1;
      bool omitNumberOfRecords = false;
      bool scanOnce = false;
   };

   // One scanned column: its name in the query and in the file, the SQL type it is read as and the
   // format chosen for it.
   struct ColumnInfo {
      std::string name;
      Type type;
      rvx::ColumnFormat format;
      std::u16string flowName;
   };

   // A predicate over one column's value (in its storage word; null set for a NULL) that generated code made of a
   // lambda restriction; called with the consumer's state and the worker's thread state.
   using Predicate = TypedLambda<bool(void* state, void* threadState, bool null, const void* value)>;

   // A lambda restriction: which configured column it tests, and with what (set by enumerate).
   struct Restriction {
      uint32_t columnIndex;
      Predicate lambda;
   };

   // Which file, which table, which columns: the output columns first, in buffer order, then the columns only
   // restrictions read.
   struct Configuration {
      Configuration(std::string path, Options options, bool mightScanDomain, bool sanitize);
      virtual ~Configuration();

      std::string path;
      Options options;
      bool mightScanDomain;
      bool sanitize;
      std::vector<ColumnInfo> columns;
      // The first outputColumns of columns have an output buffer each.
      uint32_t outputColumns = 0;
      // Applied in order; a row is materialised only when every one holds.
      std::vector<Restriction> restrictions;
      // Cleared by the first correction of invalid text, which alone is logged.
      mutable bool logInvalidUTF8 = true;
   };

   // The values of one output column for the rows of the current block; generated code reads both.
   struct ColumnOutputBuffer {
      // The value of row i as the storage word of the column's type (a string as its run-time string).
      data128_t* data = nullptr;
      // 1 for a NULL in row i.
      uint8_t* nulls = nullptr;
   };

   // What generated code reads after each block: the buffers, one per output column, and the rows that passed the
   // restrictions.
   struct ScanOutput {
      ColumnOutputBuffer* output = nullptr;
      uint64_t numTuplesInCurBlock = 0;
   };

   class ScanData;
   class RestrictionCaches;

   // The generated consumer: called once per block, false stops the calling worker.
   using Consumer = TypedLambda<bool(void* state, void* threadState, ScanData* scanData)>;

   // The open connection of (path, schema, table): from the external table cache while
   // rvx_cache_connection is on and the file is the one the cached connection opened, else opened
   // anew. Every failure is a RuntimeException naming the file; the cached entry is dropped first.
   static std::shared_ptr<rvx::RVXConnection> retrieveConnection(const std::string& path, const std::string& schema,
      const std::string& table);
   static void closeConnection(const std::string& path, const std::string& schema, const std::string& table);
   // Drops the connection of the key and throws the error as a RuntimeException naming the file.
   [[noreturn]] static void handleException(std::exception_ptr error, const std::string& path, const std::string& schema,
      const std::string& table);

   // The table's columns as SQL columns, and its statistics for the named columns.
   static std::vector<rvx::InferredColumn> inferSchema(const std::string& path, const Options& options,
      const std::shared_ptr<rvx::RVXConnection>& connection);
   static rvx::ExtractStatistics gatherStatistics(const std::string& path, const Options& options,
      const std::vector<std::string>& columnNames, const std::shared_ptr<rvx::RVXConnection>& connection);

   // At compile time: chooses every configured column's format (42804 for a type the column cannot
   // be read as, 0A000 for a format this scan cannot read yet).
   static void readColumnFormats(Configuration& configuration);

   // The plan's constants of one scan: this header, one Type per column and then the zero-terminated
   // texts of the path, the schema, the table and the column names, in one 8-byte aligned buffer.
   struct PlanConstants {
      int64_t offset;
      int64_t limit;
      uint64_t flags;
      uint64_t columnCount;
      uint32_t outputColumns;
      // Followed, after the Types, by one u32 column index per restriction.
      uint32_t restrictionCount;
   };
   static constexpr uint64_t sanitizeFlag = 1, scanOnceFlag = 2, mightScanDomainFlag = 4;
   // The buffer of a configuration's file, options and columns.
   static std::string encodeConstants(const Configuration& configuration);

   // The entry of generated code: builds the configuration from the plan's constants, then feeds
   // every row of the table's range that passes the restrictions to the consumer in blocks of at most
   // 8192 rows. predicates holds the LambdaHolder of each restriction's predicate, in order.
   static void enumerate(QueryResources& resources, void* state, ThreadStateContainer* container, const char* constants,
      void* const* predicates, bool singleThreaded, Consumer consumer);

   // Reads the next block of the ScanData's cursor into its buffers.
   static const ScanOutput* scanNext(void* scanData);
};

}
