// The transaction side of one database: the database latch that statements take.
#pragma once

#include "infra/util/SharedMutex.hpp"

namespace norda {

class Database;

class TransactionManager {
   public:
   explicit TransactionManager(Database& database) : database(database) {}
   TransactionManager(const TransactionManager&) = delete;
   TransactionManager& operator=(const TransactionManager&) = delete;

   Database& getDatabase() const { return database; }
   // Taken shared or exclusive by statements before they run.
   shared_timed_mutex& getLatch() { return latch; }

   private:
   Database& database;
   shared_timed_mutex latch;
};

}
