// Running the statements of external streams: the stream added, fed one data file (the client's
// input spooled into a temporary file first), closed or dropped, each under the stream's latch.
#include "cts/compiler/ExternalStreamStatements.hpp"

#include "cts/compiler/CatalogEntryLatching.hpp"
#include "cts/compiler/DropStatement.hpp"
#include "cts/infra/ExternalStream.hpp"
#include "cts/infra/Schema.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/statement/ExternalSourceReader.hpp"
#include "rts/runtime/session/GlobalInfrastructure.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "rts/transaction/Transaction.hpp"

#include <system_error>
#include <vector>

namespace norda {

// Each statement names its stream by an id that carries its catalog, and execute narrows the
// transaction, turns that catalog into a writable Schema and does its work there, with 0 as the
// result. CREATE and DROP change the catalog's set of streams, while COPY and CLOSE look up an
// existing entry and act on it. The latches are described apart from the work:
// getLatchRequirements picks a mode for the statement, and latchObjects requests the single
// entries at the visibility the statement was compiled with.
Setting<bool> logCopyExternalStream(SettingOptions::Mutable, "log_copy_external_stream", "Log COPY for external streams", false);

namespace {

constexpr const char* modulePath = "norda/rts/statement/CopyExternalStream";
constexpr uint64_t spoolBlockSize = 16384;

// Throws instead of returning null, so callers use the reference unchecked.
Transaction& databaseTransaction(TransactionBase& base) {
   auto* transaction = dynamic_cast<Transaction*>(&base);
   if (!transaction)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("norda/cts/compiler/Compiler", "external stream statements run in a database transaction"));
   return *transaction;
}

// The ids hold a const catalog pointer, but the statements must change the catalog. The downcast
// is unchecked: the pointer must be non-null and really point to a Schema.
Schema& catalogOf(const DatabaseCatalog* catalog) { return const_cast<Schema&>(static_cast<const Schema&>(*catalog)); }

std::unique_ptr<ObjectLatches> latchStream(TransactionBase& base, QualifiedSchemaObjectId<5> stream, uint64_t visibility) {
   // Shared even though COPY and CLOSE go on to act on the stream, so several of them can hold the
   // same entry at once.
   std::vector<LatchRequest> requests{{{SchemaEntryKind::ExternalStream, stream.id, &catalogOf(stream.catalog)}, LatchMode::Shared, visibility}};
   return latchCatalogEntries(databaseTransaction(base), std::move(requests));
}

// The client's input, whole, in a new temporary file that vanishes once closed, rewound.
GrowableFile spoolInput(Transaction& transaction, ExecutionInputInfo& input, uint16_t columnCount, bool binary) {
   // Created outside the try block, so a system error raised here is not reported as a failure to
   // write the temporary file.
   std::unique_ptr<ExternalSourceReader> reader = input.createStdinReader(columnCount, binary);
   // Declared before the try block so that it can be returned after it; the file is opened inside,
   // where a failure to open gets the same message as a failed write.
   GrowableFile spooled(transaction.getSession().getGlobalInfrastructure().getTempDiskSpaceHook());
   try {
      spooled = GrowableFile::open("copyexternalstream", transaction.getSession().getGlobalInfrastructure().getTempDiskSpaceHook(), 0);
      if (logCopyExternalStream.get()) {
         logging::Log log(logging::Level::info, "create-temp-file-from-input-stream");
         if (log.active) {
            log.writer().objectEntry("filename");
            log.writer().stringValue(spooled.getPath().string());
         }
      }
      std::vector<char> block(spoolBlockSize);
      // A read of 0 bytes ends the input, and a short read writes just its n bytes. With full
      // reads, 40000 bytes arrive as 16384, 16384 and 7232; empty input yields an open, empty
      // file.
      for (uint64_t n; (n = reader->read(block.data(), block.size())) != 0;) {
         // Checked before the write, with the size of the block about to be appended.
         spooled.checkSizeLimit(n, "File::write()", GrowableFile::atEnd);
         spooled.write(block.data(), n);
      }
      // Writing left the position at the end, where a reader of the file would find no data.
      spooled.seek(0);
   } catch (const std::system_error& error) {
      RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "Writing the STDIN stream to a temporary file failed with a system error: {0}", error.what()), error);
   }
   return spooled;
}

}

Statement::LatchRequirements CreateExternalStream::getLatchRequirements() const {
   return {concurrentAdditiveSchemaChanges.get() ? LatchMode::Shared : LatchMode::Exclusive};
}

uint64_t CreateExternalStream::execute(TransactionBase& base, ExecutionInputInfo&) {
   Transaction& transaction = databaseTransaction(base);
   // The name is not looked up here first; ifNotExists is passed on, and the catalog call deals
   // with an existing name.
   catalogOf(schema.catalog).addExternalStream(transaction, schema.id, name, options, static_cast<SchemaObjectId>(currentUser), columns,
      ifNotExists, bounded, buffered);
   return 0;
}

CopyExternalStream::CopyExternalStream(uint64_t visibility, QualifiedSchemaObjectId<5> stream, GrowableFile file, uint16_t columnCount,
   bool binary)
   : visibility(visibility), stream(stream), file(std::move(file)), columnCount(columnCount), binary(binary) {}

std::unique_ptr<ObjectLatches> CopyExternalStream::latchObjects(TransactionBase& transaction) const {
   return latchStream(transaction, stream, visibility);
}

uint64_t CopyExternalStream::execute(TransactionBase& base, ExecutionInputInfo& input) {
   Transaction& transaction = databaseTransaction(base);
   // An already opened file leaves the client's input untouched. Spooling comes before getLocked,
   // so the stream's entry is not locked while the client is still sending.
   if (!file.isOpen()) file = spoolInput(transaction, input, columnCount, binary);
   // The file is moved out of the statement, so the member must not be relied on afterwards.
   catalogOf(stream.catalog).getLocked<ExternalStream>(transaction, stream.id)->pushFile(std::move(file));
   return 0;
}

std::unique_ptr<ObjectLatches> CloseExternalStream::latchObjects(TransactionBase& transaction) const {
   // Must agree with the same test in execute: without a visibility neither method reads the
   // stream id, whose catalog may then be null.
   if (!visibility) return nullptr;
   return latchStream(transaction, stream, *visibility);
}

uint64_t CloseExternalStream::execute(TransactionBase& base, ExecutionInputInfo&) {
   if (!visibility) return 0;
   Transaction& transaction = databaseTransaction(base);
   catalogOf(stream.catalog).getLocked<ExternalStream>(transaction, stream.id)->close();
   return 0;
}

Statement::LatchRequirements DropExternalStream::getLatchRequirements() const {
   // With no stream to drop, the catalog stays unchanged and no latch is needed.
   if (streams.empty()) return {LatchMode::Unlatched};
   return {concurrentModifyingSchemaChanges.get() ? LatchMode::Shared : LatchMode::Exclusive};
}

std::unique_ptr<ObjectLatches> DropExternalStream::latchObjects(TransactionBase& base) const {
   std::vector<LatchRequest> requests;
   for (size_t i = 0; i < streams.size(); ++i) {
      const Schema* catalog = &catalogOf(streams[i].catalog);
      // reverseDependencies runs parallel to streams but may be shorter: with three streams and
      // one list, stream 0 gets its list and the other two get nullptr. The visibility is looked
      // up per catalog.
      addDropTargetLatches(requests, catalog, visibilityIn(accessVisibilityMap, catalog),
         i < reverseDependencies.size() ? &reverseDependencies[i] : nullptr, {SchemaEntryKind::ExternalStream, streams[i].id});
   }
   // The requests of all streams go into one call, not one call per stream.
   return latchCatalogEntries(databaseTransaction(base), std::move(requests));
}

uint64_t DropExternalStream::execute(TransactionBase& base, ExecutionInputInfo&) {
   Transaction& transaction = databaseTransaction(base);
   // Every stream passes before the first is dropped: a refusal leaves the catalog as it was.
   if (!cascade)
      for (const QualifiedSchemaObjectId<5>& stream : streams)
         dropDependants(transaction, catalogOf(stream.catalog), {SchemaEntryKind::ExternalStream, stream.id}, false, nullptr);
   // Shared by all streams of the statement, so what cascading removed is told once, after the
   // last drop.
   CascadedDrops cascaded;
   for (const QualifiedSchemaObjectId<5>& stream : streams) {
      Schema& catalog = catalogOf(stream.catalog);
      // Dependants go before the stream they depend on. Without cascade, the loop above has
      // already dealt with them.
      if (cascade) dropDependants(transaction, catalog, {SchemaEntryKind::ExternalStream, stream.id}, true, nullptr, &cascaded);
      catalog.dropExternalStream(transaction, stream.id);
   }
   cascaded.tell(transaction);
   return 0;
}

}
