// The extract scan's compile-time checks, the schema and statistics of semantic analysis, and its
// execution: the flow over the table's row range, read inline below one morsel and otherwise in
// morsels of 8192 rows that the workers take from one shared cursor, each through a reader of its
// own that it keeps for its later morsels.
#include "rts/operator/RVXScan.hpp"

#include "infra/osdep/SehError.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/operator/ParallelFor.hpp"
#include "rts/operator/RVXScanData.hpp"
#include "rts/runtime/query/LambdaProgressTracking.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/query/QueryRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/QueryTask.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "rts/rvx/data/DictionaryDataStream.hpp"
#include "rts/rvx/data/RunLengthDataStream.hpp"
#include "rts/rvx/data/TempFileDataStream.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/scan/RVXSchema.hpp"
#include "rts/rvx/scan/ScanLogic.hpp"
#include "rts/rvx/schema/Column.hpp"
#include "rts/rvx/schema/LeafTable.hpp"
#include "rts/rvx/schema/Scan.hpp"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <sstream>

namespace norda {

Setting<unsigned long long> rvxDumpSchema(0, "rvx_dump_schema",
   "Dump RVX schema whenever RVXs are scanned? (0=no, 1=summary, 2=verbose)", 0);

namespace {

constexpr const char* modulePath = "norda/rts/operator/RVXScan";
constexpr uint64_t allRows = ~0ull;

std::string typeText(const Type& type) {
   std::ostringstream out;
   type.format(out, true, false);
   return out.str();
}

// Whether this scan's kernels make the values of the format: integers only as the SQL integer types, the oid
// family and numeric(p, 0), reals only as double precision (not as numeric), no geography.
bool isReadable(const RVXScan::ColumnInfo& column) {
   const rvx::KernelMember& member = column.format.member;
   const TypeTag tag = column.type.getTag();
   switch (member.family) {
      case rvx::ScanFamily::Integer:
         return tag == TypeTag::SmallInt || tag == TypeTag::Integer || tag == TypeTag::BigInt || tag == TypeTag::Numeric ||
            OidRuntime::isObjectIdTag(tag);
      case rvx::ScanFamily::Real: return tag == TypeTag::Double;
      case rvx::ScanFamily::Geography: return false;
      default: return true;
   }
}

void checkReadable(const RVXScan::ColumnInfo& column) {
   if (!isReadable(column))
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "The column {0} cannot be read as {1} from extract files yet.", column.name, typeText(column.type)));
}

// The table's row range from the options: limit -1 reads to the end.
uint64_t endRowOf(const RVXScan::Options& options) {
   return options.limit < 0 ? allRows : static_cast<uint64_t>(options.offset) + static_cast<uint64_t>(options.limit);
}

// A flow over the configured columns of the connection's table, with each configured column's
// column of the flow.
struct Flow {
   std::shared_ptr<rvx::Scan> scan;
   std::vector<std::shared_ptr<rvx::Column>> columns;
};

// The rows of a column's token stream that hold each of its distinct tokens at least once: a dictionary-coded
// stream's entries, a run-length coded one's run values, in scratch streams that move to a temporary file when
// they grow large; null for any other coding.
std::shared_ptr<rvx::Column> encodedDomain(const rvx::Column& column) {
   if (!column.HasProperty(u"encoding")) return nullptr;
   const std::u16string& encoding = column.GetProperty(u"encoding");
   if (encoding == u"dict") {
      const auto* dictionary = dynamic_cast<const DictionaryDataStream*>(column.GetData().get());
      if (!dictionary) return nullptr;
      const std::vector<uint8_t>& slots = dictionary->GetDictionary();
      const uint64_t bytes = std::min<uint64_t>(dictionary->GetEntryCount() * column.GetStorageWidth(), slots.size());
      auto entries = std::make_shared<TempFileDataStream>();
      entries->Append(slots.data(), bytes);
      return std::make_shared<rvx::Column>(column, std::move(entries));
   }
   if (encoding == u"rle") {
      const auto* runs = dynamic_cast<const RunLengthDataStream*>(column.GetData().get());
      if (!runs) return nullptr;
      TempFileDataStream ends;
      auto values = std::make_shared<TempFileDataStream>();
      runs->Split(ends, *values);
      return std::make_shared<rvx::Column>(column, std::move(values));
   }
   return nullptr;
}

// Whether some row of an array-compressed column holds a token past its heap, which reads as NULL. Only the
// distinct tokens are looked at where the coding keeps them apart, every row otherwise.
bool holdsNullToken(const rvx::Column& column) {
   const uint64_t entries = column.GetHeap() ? column.GetHeap()->GetCount() : 0;
   std::shared_ptr<rvx::Column> tokens = encodedDomain(column);
   if (!tokens) tokens = column.Fork(true);
   const uint32_t width = tokens->GetStorageWidth();
   if (width == 0 || width > 8) return false;
   const uint64_t rows = tokens->RowCount();
   for (uint64_t row = 0; row < rows;) {
      const uint64_t resident = std::min(tokens->Seek(row, RVXScan::morselSize, true), rows - row);
      if (resident == 0)
         throw RuntimeException(makeSqlstate("XX001"), LocalizedString(modulePath, "The extract column {0} holds fewer rows than it says.",
                                                          rvx::toUtf8(column.GetName())));
      const uint8_t* data = tokens->GetInput(0).data;
      for (uint64_t i = 0; i < resident; ++i) {
         uint64_t token = 0;
         std::memcpy(&token, data + i * width, width);
         if (token >= entries) return true;
      }
      row += resident;
   }
   return false;
}

// The column of a scan whose rows may be any rows holding the same values, duplicates and order aside, and the
// first of its rows to read: a heap column coded by a dictionary reads the dictionary's entries, one run-length
// coded reads the values of its runs, an array-compressed column reads its heap as plain rows (entry 0, the
// heap's NULL, only when some row is NULL); any other column reads its rows. The NULL is among the values read
// exactly when some row is NULL. formatsOnly leaves out what only the values need.
std::shared_ptr<rvx::Column> domainOf(std::shared_ptr<rvx::Column> column, bool formatsOnly, uint64_t& firstRow) {
   if (!column->HasProperty(u"compression")) return column;
   const std::u16string& compression = column->GetProperty(u"compression");
   if (compression == u"heap") {
      std::shared_ptr<rvx::Column> domain = encodedDomain(*column);
      return domain ? domain : column;
   }
   if (compression != u"array") return column;
   const bool withNull = !formatsOnly && !column->HasProperty(u"not-null") && holdsNullToken(*column);
   firstRow = withNull ? 0 : 1;
   return column->GetDictionaryColumn();
}

// formatsOnly: the flow serves the choice of formats, its rows are not read.
Flow buildFlow(rvx::RVXConnection& connection, const RVXScan::Configuration& configuration, bool formatsOnly) {
   std::map<std::u16string, std::shared_ptr<rvx::Column>> loaded;
   {
      std::lock_guard<Spinlock> guard(connection.lock);
      for (const RVXScan::ColumnInfo& column : configuration.columns) {
         std::u16string name = rvx::toUtf16(column.name);
         if (!loaded.count(name)) loaded[name] = connection.table->LoadColumn(name);
      }
   }
   uint64_t firstRow = static_cast<uint64_t>(configuration.options.offset);
   uint64_t endRow = endRowOf(configuration.options);
   // A domain is read for a single column only, and only when the scan reads all of its rows: the values of a
   // part of them need the rows.
   if (configuration.mightScanDomain && loaded.size() == 1 && firstRow == 0 && endRow == allRows)
      loaded.begin()->second = domainOf(loaded.begin()->second, formatsOnly, firstRow);
   rvx::ColumnNames names;
   for (const auto& entry : loaded) names.insert(entry.first);
   auto table = std::make_shared<rvx::LeafTable>(connection.table->GetName() + u".temporary", std::move(loaded), firstRow, endRow);
   table->Build();
   Flow flow;
   flow.scan = std::make_shared<rvx::Scan>(table, names);
   for (const RVXScan::ColumnInfo& column : configuration.columns) flow.columns.push_back(flow.scan->GetColumn(rvx::toUtf16(column.name)));
   return flow;
}

// Chooses the formats of the configured columns against the columns of the flow.
void selectFormats(RVXScan::Configuration& configuration, const Flow& flow) {
   for (size_t i = 0; i < configuration.columns.size(); ++i) {
      RVXScan::ColumnInfo& column = configuration.columns[i];
      column.flowName = rvx::toUtf16(column.name);
      column.format = rvx::ScanLogic::selectColumnFormat(*flow.columns[i], column.type);
      checkReadable(column);
      if (uint64_t dump = rvxDumpSchema.get())
         rvx::RVXSchema::logColumnSchema(configuration.options.table, *flow.columns[i], column.type, column.format, dump > 1);
   }
}

// What the workers share: the readers, the cursor over the morsels and the free readers.
struct ParallelScanData {
   ParallelScanData(std::unique_ptr<RVXScan::ScanData> prototype, uint64_t rowCount) : prototype(std::move(prototype)), rowCount(rowCount) {}

   struct Range {
      RVXScan::ScanData* scan = nullptr;
      uint64_t begin = 0;
      uint64_t end = 0;
   };

   // The next morsel and a reader for it: a free one, else a fork of the prototype.
   Range pickScanAndRange(uint64_t size) {
      Range range;
      {
         std::lock_guard<Spinlock> guard(lock);
         if (nextRow >= rowCount) return range;
         range.begin = nextRow;
         range.end = std::min(rowCount, nextRow + size);
         nextRow += size;
         if (!freeScans.empty()) {
            range.scan = freeScans.front();
            freeScans.pop_front();
            return range;
         }
      }
      std::unique_ptr<RVXScan::ScanData> forked;
      {
         // Forking reads the prototype's columns, which one thread at a time may do.
         std::lock_guard<Spinlock> guard(forkLock);
         forked = prototype->fork();
      }
      range.scan = forked.get();
      std::lock_guard<Spinlock> guard(scansLock);
      scans.push_back(std::move(forked));
      return range;
   }

   void releaseScan(RVXScan::ScanData* scan) {
      std::lock_guard<Spinlock> guard(lock);
      freeScans.push_back(scan);
   }

   std::unique_ptr<RVXScan::ScanData> prototype;
   Spinlock forkLock;
   Spinlock scansLock;
   std::vector<std::unique_ptr<RVXScan::ScanData>> scans;
   Spinlock lock;
   std::deque<RVXScan::ScanData*> freeScans;
   uint64_t nextRow = 0;
   uint64_t rowCount;
};

class RvxScanTask final : public QueryTask {
   public:
   RvxScanTask(QueryResources& resources, RVXScan::Consumer consumer, void* state, ThreadStateContainer* container, ParallelScanData& shared,
      LambdaProgressTracking::WorkTrackingGuard progress)
      : QueryTask(resources, "rvxscan"), consumer(consumer), state(state), container(container), shared(shared), progress(std::move(progress)) {}

   bool run(unsigned slot) override {
      ParallelScanData::Range range = shared.pickScanAndRange(RVXScan::morselSize);
      if (!range.scan) return false;
      // A serial pipeline has one state (or none), whichever worker runs the scan.
      const uint64_t stateSlot = container && slot < container->getSlotCount() ? slot : 0;
      void* threadState = ThreadStateContainer::initializeThreadState(container, stateSlot, state);
      range.scan->seek(range.begin);
      range.scan->state = state;
      range.scan->threadState = threadState;
      for (uint64_t row = range.begin; row < range.end;) {
         range.scan->chunkSize = std::min<uint64_t>(range.end - row, RVXScan::blockSize);
         row += range.scan->chunkSize;
         LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(progress, slot, range.scan->chunkSize);
         // A reader whose consumer stopped is not used again.
         if (!consumer(state, threadState, range.scan)) return false;
      }
      shared.releaseScan(range.scan);
      QueryRuntime::checkForCancelation(resources);
      return true;
   }

   private:
   RVXScan::Consumer consumer;
   void* state;
   ThreadStateContainer* container;
   ParallelScanData& shared;
   LambdaProgressTracking::WorkTrackingGuard progress;
};

// The zero-terminated texts of enumerate's buffer, in order.
class TextReader {
   public:
   explicit TextReader(const char* texts) : at(texts) {}
   std::string next() {
      std::string text(at);
      at += text.size() + 1;
      return text;
   }

   private:
   const char* at;
};

}

RVXScan::Configuration::Configuration(std::string path, Options options, bool mightScanDomain, bool sanitize)
   : path(std::move(path)), options(std::move(options)), mightScanDomain(mightScanDomain), sanitize(sanitize) {}

RVXScan::Configuration::~Configuration() = default;

std::vector<rvx::InferredColumn> RVXScan::inferSchema(const std::string& path, const Options& options,
   const std::shared_ptr<rvx::RVXConnection>& connection) {
   try {
      std::shared_ptr<rvx::RVXConnection> open = connection ? connection : retrieveConnection(path, options.schema, options.table);
      std::lock_guard<Spinlock> guard(open->lock);
      std::vector<rvx::InferredColumn> columns;
      runTranslatingSEH([&] { columns = rvx::RVXSchema::inferSchema(*open->table, options.omitNumberOfRecords); });
      return columns;
   } catch (...) {
      handleException(std::current_exception(), path, options.schema, options.table);
   }
}

rvx::ExtractStatistics RVXScan::gatherStatistics(const std::string& path, const Options& options, const std::vector<std::string>& columnNames,
   const std::shared_ptr<rvx::RVXConnection>& connection) {
   try {
      std::shared_ptr<rvx::RVXConnection> open = connection ? connection : retrieveConnection(path, options.schema, options.table);
      std::lock_guard<Spinlock> guard(open->lock);
      uint64_t limit = options.limit < 0 ? allRows : static_cast<uint64_t>(options.limit);
      rvx::ExtractStatistics statistics;
      runTranslatingSEH(
         [&] { statistics = rvx::RVXSchema::gatherStatistics(*open->table, path, static_cast<uint64_t>(options.offset), limit, columnNames); });
      return statistics;
   } catch (...) {
      handleException(std::current_exception(), path, options.schema, options.table);
   }
}

void RVXScan::readColumnFormats(Configuration& configuration) {
   try {
      std::shared_ptr<rvx::RVXConnection> connection = retrieveConnection(configuration.path, configuration.options.schema, configuration.options.table);
      runTranslatingSEH([&] { selectFormats(configuration, buildFlow(*connection, configuration, true)); });
   } catch (...) {
      handleException(std::current_exception(), configuration.path, configuration.options.schema, configuration.options.table);
   }
}

std::string RVXScan::encodeConstants(const Configuration& configuration) {
   PlanConstants header{configuration.options.offset, configuration.options.limit,
      (configuration.sanitize ? sanitizeFlag : 0) | (configuration.options.scanOnce ? scanOnceFlag : 0) |
         (configuration.mightScanDomain ? mightScanDomainFlag : 0),
      configuration.columns.size(),
      configuration.outputColumns, static_cast<uint32_t>(configuration.restrictions.size())};
   std::string constants(reinterpret_cast<const char*>(&header), sizeof(header));
   for (const ColumnInfo& column : configuration.columns) constants.append(reinterpret_cast<const char*>(&column.type), sizeof(Type));
   for (const Restriction& restriction : configuration.restrictions)
      constants.append(reinterpret_cast<const char*>(&restriction.columnIndex), sizeof(uint32_t));
   for (const std::string* text : {&configuration.path, &configuration.options.schema, &configuration.options.table}) {
      constants += *text;
      constants += '\0';
   }
   for (const ColumnInfo& column : configuration.columns) {
      constants += column.name;
      constants += '\0';
   }
   return constants;
}

void RVXScan::enumerate(QueryResources& resources, void* state, ThreadStateContainer* container, const char* constants,
   void* const* predicates, bool singleThreaded, Consumer consumer) {
   PlanConstants header;
   std::memcpy(&header, constants, sizeof(header));
   std::vector<Type> types(header.columnCount);
   const char* at = constants + sizeof(header);
   std::memcpy(static_cast<void*>(types.data()), at, sizeof(Type) * header.columnCount);
   at += sizeof(Type) * header.columnCount;
   std::vector<uint32_t> restricted(header.restrictionCount);
   std::memcpy(restricted.data(), at, sizeof(uint32_t) * header.restrictionCount);
   at += sizeof(uint32_t) * header.restrictionCount;
   TextReader reader(at);
   std::string path = reader.next();
   Options options;
   options.schema = reader.next();
   options.table = reader.next();
   options.offset = header.offset;
   options.limit = header.limit;
   options.scanOnce = header.flags & scanOnceFlag;
   Configuration configuration(std::move(path), std::move(options), header.flags & mightScanDomainFlag, header.flags & sanitizeFlag);
   for (const Type& type : types) configuration.columns.push_back({reader.next(), type, {}, {}});
   configuration.outputColumns = header.outputColumns;
   for (uint32_t i = 0; i < header.restrictionCount; ++i)
      configuration.restrictions.push_back({restricted[i], Predicate(Lambda(static_cast<LambdaHolder*>(predicates[i])))});
   try {
      std::shared_ptr<rvx::RVXConnection> connection = retrieveConnection(configuration.path, configuration.options.schema, configuration.options.table);
      std::unique_ptr<RestrictionCaches> caches;
      std::unique_ptr<ScanData> prototype;
      uint64_t rows = 0;
      runTranslatingSEH([&] {
         Flow flow = buildFlow(*connection, configuration, false);
         // The file may have changed since the query was compiled: its formats are chosen again.
         selectFormats(configuration, flow);
         if (!configuration.columns.empty()) {
            rows = static_cast<uint64_t>(std::max<int64_t>(0, flow.scan->GetTable()->GetRowCount()));
         } else {
            std::lock_guard<Spinlock> guard(connection->lock);
            rvx::ColumnNames names = connection->table->GetColumnNames();
            if (!names.empty()) {
               uint64_t all = connection->table->LoadColumn(*names.begin())->RowCount();
               uint64_t first = static_cast<uint64_t>(configuration.options.offset);
               rows = all < first ? 0 : std::min(all - first, endRowOf(configuration.options) - first);
            }
         }
         caches = std::make_unique<RestrictionCaches>(resources, configuration, flow.columns);
         prototype = std::make_unique<ScanData>(resources, configuration, flow.scan, std::move(flow.columns), *caches);
      });
      if (rows == 0) return;
      ParallelScanData shared(std::move(prototype), rows);
      if (singleThreaded) shared.freeScans.push_back(shared.prototype.get());
      if (rows < morselSize) {
         void* threadState = ThreadStateContainer::initializeThreadState(container, 0, state);
         shared.prototype->chunkSize = rows;
         shared.prototype->state = state;
         shared.prototype->threadState = threadState;
         LambdaProgressTracking::WorkTrackingGuard progress = LambdaProgressTracking::trackST(resources, consumer, rows, "execute-rvxscan-st");
         LambdaProgressTracking::WorkUnit unit = LambdaProgressTracking::startWorkUnit(progress, 0, rows);
         consumer(state, threadState, shared.prototype.get());
         return;
      }
      executeInlineTask<RvxScanTask>(resources, singleThreaded, consumer, state, container, shared,
         LambdaProgressTracking::track(singleThreaded, resources, consumer, rows, singleThreaded ? "execute-rvxscan-st" : "execute-rvxscan-mt"));
   } catch (...) {
      handleException(std::current_exception(), configuration.path, configuration.options.schema, configuration.options.table);
   }
}

const RVXScan::ScanOutput* RVXScan::scanNext(void* scanData) {
   // A page of the mapped file that cannot be read (a file truncated under the scan) faults here.
   const ScanOutput* output = nullptr;
   runTranslatingSEH([&] { output = &static_cast<ScanData*>(scanData)->scan(); });
   return output;
}

}
