// The connections of the extract scan: opened with their checks, shared through the process's
// external table cache, reopened when the file under the path is another one, and the translation
// of every failure on the way into a RuntimeException that names the file. A file whose mapping
// could not be read is refused with that error until it changes.
#include "infra/osdep/SehError.hpp"
#include "infra/util/ExternalTableCache.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/operator/RVXScan.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/scan/DamagedFiles.hpp"
#include "rts/rvx/scan/LocaleCollations.hpp"
#include "rts/rvx/types/Builtin.hpp"
#include "rts/transaction/Transaction.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <new>
#include <optional>

namespace norda {

// Hands out connections to extract files and turns whatever goes wrong with them into SQL errors.
// A request takes the file's present identity, is refused if the file is marked as damaged, and
// then gets a cached connection of equal identity or a newly opened one. Errors end in
// handleException, which the scan's own entry points call as well: it drops the cached connection,
// marks the file after an I/O failure and throws the translated error. The cache key and the
// stored file identity are what hold these steps together.
Setting<bool> rvxCacheConnection(0, "rvx_cache_connection",
   "Cache connection to scanned RVX files to reduce latency when they are used again", true);

namespace {

constexpr const char* modulePath = "norda/rts/operator/RVXScan";
constexpr Sqlstate ioError = makeSqlstate("58030");

// Lookup, insertion and removal must all build the key here, or a dropped connection would stay in
// the cache. Path /d/a.rvx with schema S and table T gives "rvx:/d/a.rvx:S:T".
std::string cacheKey(const std::string& path, const std::string& schema, const std::string& table) {
   return "rvx:" + path + ":" + schema + ":" + table;
}

// The process's cache, reached through the calling thread's transaction; none outside a server.
ExternalTableCache* connectionCache() {
   // Both a thread without a transaction and an infrastructure that is not a server give null,
   // which callers take as having no cache.
   Transaction* transaction = Transaction::getCurrentTransaction();
   if (!transaction) return nullptr;
   auto* server = dynamic_cast<ServerInfrastructure*>(&transaction->getSession().getGlobalInfrastructure());
   return server ? &server->getExternalTableCache() : nullptr;
}

[[noreturn]] void throwNotReadable(const std::string& path) {
   RuntimeException error(makeSqlstate("58P01"), LocalizedString(modulePath, "The file \"{0}\" is not readable.", path));
   error.hint = LocalizedString(modulePath, "Make sure that the specified path points to a file and that the file has read permission.");
   throw error;
}

// The time a statement spends opening extract files counts with its transaction's storage figures.
void addConnectTime(std::chrono::steady_clock::time_point start) {
   TransactionBase* transaction = TransactionBase::getCurrentTransaction();
   if (!transaction || !transaction->ioStatistics) return;
   // Relaxed order is enough for a running sum that publishes no other data.
   transaction->ioStatistics->rvxConnectNanoseconds.fetch_add(
      static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()),
      std::memory_order_relaxed);
}

std::shared_ptr<rvx::RVXConnection> createConnection(const std::string& path, const std::string& schema, const std::string& table) {
   const auto start = std::chrono::steady_clock::now();
   rvx::InitializeTypeSystem();
   rvx::registerLocaleCollations();
   // The file is checked before the extract engine reads a byte of it.
   rvx::FileIdentity identity;
   {
      // The checks use the opened descriptor, so they describe the very file that was opened. A
      // directory can be opened for reading as well; the regular-file test is what turns it away.
      int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (descriptor < 0) throwNotReadable(path);
      struct stat status {};
      bool regular = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
      ::close(descriptor);
      if (!regular) throwNotReadable(path);
      // Taken before the engine opens the path. If the file is replaced in between, the connection
      // carries the older identity, and the next lookup finds a mismatch and reopens instead of
      // trusting the entry.
      identity = rvx::FileIdentity::of(status);
   }
   auto connection = std::make_shared<rvx::RVXConnection>();
   connection->identity = identity;
   connection->database = std::make_shared<rvx::SimpleDatabase>(rvx::toUtf16(path));
   std::u16string schemaName = rvx::toUtf16(schema);
   if (!connection->database->HasSchema(schemaName))
      throw RuntimeException(makeSqlstate("3F000"), LocalizedString(modulePath, "There is no schema named '{0}' in the RVX file {1}.", schema, path));
   // The schema and table pointers refer to objects reached through the database, so the
   // connection holds the database along with them.
   connection->schema = &connection->database->GetSchema(schemaName);
   std::u16string tableName = rvx::toUtf16(table);
   if (!connection->schema->HasTable(tableName))
      throw RuntimeException(makeSqlstate("42P01"),
         LocalizedString(modulePath, "There is no table named '{0}' in the schema {1} of the RVX file {2}.", table, schema, path));
   connection->table = &connection->schema->GetTable(tableName);
   // Reached only when everything opened; a failed attempt adds no time.
   addConnectTime(start);
   return connection;
}

// Picks the range errors that handleException reports as XX001, data corruption, instead of the
// general data error 22000.
bool isContainerRangeError(int code) {
   return code == 40227 || code == 40228 || code == 40229 || code == 40279 || code == 40280;
}

[[noreturn]] void throwTranslated(Sqlstate state, LocalizedString message, const std::string& path, const std::exception& cause) {
   {
      // The message is logged before it is moved into the exception below. The cause goes to the
      // log only; the thrown error carries just the state and the text.
      logging::Log log = RuntimeException::logEx(state, message, nullptr);
      if (log.active) {
         log.writer().objectEntry("file");
         log.writer().stringValue(path);
         log << cause;
      }
   }
   throw RuntimeException(state, std::move(message));
}

}

std::shared_ptr<rvx::RVXConnection> RVXScan::retrieveConnection(const std::string& path, const std::string& schema, const std::string& table) {
   try {
      std::optional<rvx::FileIdentity> identity = rvx::FileIdentity::current(path);
      // Comes before the cache lookup, so a damaged file is refused even while a connection to it
      // is still cached.
      rvx::DamagedFiles::check(path, identity);
      ExternalTableCache* cache = rvxCacheConnection.get() ? connectionCache() : nullptr;
      if (!cache) return createConnection(path, schema, table);
      ExternalTableCache::Key key(cacheKey(path, schema, table));
      if (std::shared_ptr<CacheableData> found = cache->get(key)) {
         // The cast is unchecked and relies on keys starting with "rvx:" being used for these
         // connections alone.
         auto connection = std::static_pointer_cast<rvx::RVXConnection>(found);
         // A file replaced or rewritten under the path is opened anew: its old mapping would read stale or missing pages.
         if (identity == connection->identity) return connection;
         // Removal only gives up the cache's share: a statement still holding the old connection
         // keeps it alive. The new one is then inserted under the same key.
         cache->remove(key, CacheableData::EvictionReason::EntryDropped);
      }
      std::shared_ptr<rvx::RVXConnection> connection = createConnection(path, schema, table);
      // Set before the insertion, because other threads can find the connection from then on.
      connection->cached = true;
      cache->insert(std::move(key), connection, true);
      return connection;
   } catch (...) {
      handleException(std::current_exception(), path, schema, table);
   }
}

void RVXScan::closeConnection(const std::string& path, const std::string& schema, const std::string& table) {
   // Does not look at rvxCacheConnection, so an entry made before the setting was turned off is
   // dropped too.
   if (ExternalTableCache* cache = connectionCache()) cache->remove(ExternalTableCache::Key(cacheKey(path, schema, table)), CacheableData::EvictionReason::EntryDropped);
}

// Never returns normally, which is why callers need no return after it. The handlers run from
// specific to general: std::system_error and std::bad_alloc derive from std::exception and would
// be swallowed by its handler if that stood first.
void RVXScan::handleException(std::exception_ptr error, const std::string& path, const std::string& schema, const std::string& table) {
   try {
      // Done for every kind of error, so the next request opens the file afresh rather than
      // reusing a connection that may have caused the failure.
      closeConnection(path, schema, table);
   } catch (...) {
      // The original error is the one to report.
   }
   try {
      std::rethrow_exception(error);
   } catch (const RuntimeException& failure) {
      // Only a read of the mapped file raises 58030 here.
      if (failure.state == ioError) rvx::DamagedFiles::mark(path, failure);
      // Rethrows the same object, so a state and hint set earlier, as in throwNotReadable, reach
      // the user unchanged.
      throw;
   } catch (const std::bad_alloc&) {
      // Passed on untranslated, since building a message would itself need memory.
      throw;
   } catch (const signal_error& fault) {
      {
         logging::Log log(logging::Level::info, "signal-caught");
         if (log.active) {
            log.writer().objectEntry("source");
            log.writer().stringValue("RVXScan");
            log.writer().objectEntry("file");
            log.writer().stringValue(path);
            log.logStackTrace();
            log << fault;
         }
      }
      RuntimeException failure(ioError, LocalizedString(modulePath, "An I/O error occurred while accessing the RVX file {0}: {1}", path, std::string(fault.what())));
      // Marking needs the complete error, so it precedes the move of the message in the next
      // statement. Later requests for the unchanged file then fail in the check at the start of
      // retrieveConnection.
      rvx::DamagedFiles::mark(path, failure);
      throwTranslated(failure.state, std::move(failure.message), path, fault);
   } catch (const std::system_error& failure) {
      throwTranslated(internal::toSqlstate(failure.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "A system error occurred while accessing the RVX file {0}: {1}", path, std::string(failure.what())), path, failure);
   } catch (const rvx::RVX_RangeError& failure) {
      // Code 40228, for example, gives XX001, while a code outside the list gives 22000.
      throwTranslated(isContainerRangeError(failure.getCode()) ? makeSqlstate("XX001") : makeSqlstate("22000"),
         LocalizedString(modulePath, "An exception occurred while accessing the RVX file {0}: {1}", path, std::string(failure.what())), path, failure);
   } catch (const rvx::RVX_LogicError& failure) {
      throwTranslated(makeSqlstate("XX000"),
         LocalizedString(modulePath, "An exception occurred while accessing the RVX file {0}: {1}", path, std::string(failure.what())), path, failure);
   } catch (const std::exception& failure) {
      throwTranslated(makeSqlstate("22000"),
         LocalizedString(modulePath, "An exception occurred while accessing the RVX file {0}: {1}", path, std::string(failure.what())), path, failure);
   } catch (...) {
      // Exceptions not derived from std::exception pass through unchanged and unlogged.
      throw;
   }
   // Only reached for an error pointer that rethrows nothing.
   RuntimeException::throwAssertionFailed("an empty error reached the extract scan's error translation");
}

}
