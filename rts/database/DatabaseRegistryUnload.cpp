// Unloading a persisted database: the prepare step that bars new requests, the perform step and the finish that saves and closes it.
#include "rts/database/DatabaseRegistry.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/DatabaseRegistryRecords.hpp"
#include "rts/database/DatabaseRegistrySettings.hpp"

#include <vector>

namespace norda {

using registry::modulePath;

// Takes a persisted database out of service in two calls, with a finish that can run later. The
// prepare step marks the entry Unloaded under the registry mutex and returns a ticket; the perform
// step uses up that ticket and leaves the completion and the requester's context in the entry. If
// only one reference is left, it schedules a job for the finish, otherwise it can ask the holders
// to let go. The finish takes the completion out of the entry, saves, closes and destroys the
// database, and only then reports the outcome.
DatabaseRegistry::UnloadDatabaseTicket DatabaseRegistry::prepareUnloadDatabase(const DatabaseId& id,
   const logging::LogContext& context) {
   if (id.getName() == ":main")
      throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "The main database cannot be unloaded."));
   logging::Log record(logDatabaseRegistry.get(), logging::Level::info, "dbregistry-unload-prepare", std::nullopt,
      &context);
   logging::LogTimer timer(record);
   registry::writeId(record, id);
   std::unique_lock lock(mutex);
   auto found = entries.find(id);
   try {
      // An entry that is being dropped is reported just like a missing one. The end check must
      // come first, as the iterator is dereferenced right after it.
      if (found == entries.end() || found->second.state == EntryState::Dropping) throw databaseDoesNotExist(id);
      Entry& entry = found->second;
      if (entry.state == EntryState::Unloaded) throw registry::unloadedError(id);
      if (!entry.database || !entry.database->isPersisted())
         throw RuntimeException(makeSqlstate("55000"),
            LocalizedString(modulePath, "The database {0} cannot be unloaded, as it has not been persisted.",
               id.toString()));
      // Changed under the same mutex as the checks, so of two concurrent prepares only one gets a
      // ticket and the other fails with the unloaded error.
      entry.state = EntryState::Unloaded;
      entry.stateChanged.notify_all();
      lock.unlock();
      writeEntry(record, "permission-granted", true);
      return UnloadDatabaseTicket(entry);
   } catch (const RuntimeException&) {
      lock.unlock();
      writeEntry(record, "permission-granted", false);
      throw;
   }
}

// The ticket must still hold its entry, as it is dereferenced unchecked; taking the entry out
// leaves null behind, so a ticket serves for one call.
void DatabaseRegistry::unloadDatabase(UnloadDatabaseTicket&& ticket, UnloadDatabaseMode mode,
   const logging::LogContext& context, UnloadCompletion&& completion) {
   Entry& entry = *std::exchange(ticket.entry, nullptr);
   logging::Log record(logDatabaseRegistryDetailed.get(), logging::Level::trace, "dbregistry-unload-perform",
      std::nullopt, &context);
   logging::LogTimer timer(record);
   registry::writeId(record, entry.id);
   std::unique_lock lock(mutex);
   // Completion and context are stored before the count is looked at, under the mutex with which
   // the finish reads them, so a finish that finds the completion also finds the matching context.
   entry.unloadCompletion = std::move(completion);
   entry.unloadRequestorContext = context.clone();
   // With a count of 1 only the requester's own reference is left and the finish can be scheduled
   // now. With a count of 3, say, this call just logs false and, if the mode asks for it, notifies
   // the holders.
   if (entry.referenceCount == 1) {
      writeEntry(record, "unload-database-finish", true);
      timer.endPhase("unload-database-finish-check");
      // The job holds its own count, so the entry outlives the job even when the requester
      // gives its reference back before the job runs; whichever comes first finishes.
      std::unique_ptr<scheduler::Job> job = scheduler.allocateJob();
      auto hold = std::make_shared<Reference>();
      // Raised from 1 to 2 while the mutex is still held, before the reference is wrapped around
      // it. This function and the job share the hold, so the count stays up until both have let
      // go.
      ++entry.referenceCount;
      *hold = makeReference(entry);
      job->emplaceWorker([this, hold] {
         Entry& held = *hold->entry;
         finishUnloadDatabase(held, held.unloadRequestorContext);
      });
      // Giving the hold back takes the mutex, so a job dropped unrun must find it free.
      lock.unlock();
      scheduler.scheduleJob(std::move(job));
      return;
   }
   lock.unlock();
   writeEntry(record, "unload-database-finish", false);
   timer.endPhase("unload-database-finish-check");
   if (mode != UnloadDatabaseMode::NotifyHolders) return;
   // The functions are copied under the spin flag and called after it is released, so a callback
   // that runs long or takes the same flag cannot block on this loop.
   std::vector<NotificationFunction> functions;
   {
      registry::SpinFlagGuard guard(entry.notificationLock);
      functions.reserve(entry.notificationFunctions.size());
      for (const auto& [id, function] : entry.notificationFunctions)
         if (function) functions.push_back(function);
   }
   for (const NotificationFunction& function : functions) function(NotificationEvent::UnloadRequested);
}

// Callers come without the registry mutex, since it is taken here twice: once to fetch the
// completion and once to detach the database.
void DatabaseRegistry::finishUnloadDatabase(Entry& entry, const logging::LogContext& context) {
   UnloadCompletion completion;
   logging::LogContext requestor;
   {
      // Taken out first: the finish runs exactly once, on whichever path gets here first.
      std::lock_guard lock(mutex);
      completion = std::exchange(entry.unloadCompletion, UnloadCompletion());
      requestor = entry.unloadRequestorContext.clone();
   }
   // The completion doubles as the marker that a finish is still due. When it is empty, another
   // caller has already taken it and this call leaves the database alone.
   if (!completion) return;
   logging::Log record(logDatabaseRegistry.get(), logging::Level::info, "dbregistry-unload-finish", std::nullopt,
      &context);
   logging::LogTimer timer(record);
   registry::writeId(record, entry.id);
   if (record.active) {
      record.writer().objectEntry("requestor-ctx");
      record << requestor;
   }
   std::unique_ptr<RuntimeException> outcome;
   if (!entry.database) {
      writeEntry(record, "saved", false);
   } else {
      // Whatever happens, the database object goes.
      struct DropDatabase {
         DatabaseRegistry& registry;
         Entry& entry;
         logging::LogTimer& timer;
         // The pointer is moved out under the mutex but the database is destroyed after the mutex
         // is released, so a slow destruction does not hold up the registry.
         ~DropDatabase() {
            std::unique_ptr<Database> database;
            {
               std::lock_guard lock(registry.mutex);
               database = std::move(entry.database);
            }
            database.reset();
            timer.endPhase("elapsed-save");
         }
      } drop{*this, entry, timer};
      try {
         // Saving must precede closing, because writing needs a resource that is still open.
         entry.database->save();
         std::shared_ptr<StorageResource> resource = entry.database->close();
         if (resource && entry.storagePath.provider) entry.storagePath.relinquish(resource);
         writeEntry(record, "saved", true);
      } catch (const RuntimeException& error) {
         // A failed save leaves the resource open, so it is closed here; if the close had already
         // happened, isPersisted is false and it is not repeated.
         if (entry.database->isPersisted()) entry.database->close();
         writeEntry(record, "saved", false);
         outcome = std::make_unique<RuntimeException>(error);
      }
   }
   // The guard's scope has ended, so the entry no longer has a database when the callback runs. A
   // null outcome means that no error was caught, which includes an entry that had no database.
   completion(std::move(outcome));
   timer.endPhase("elapsed-callback");
}

}
