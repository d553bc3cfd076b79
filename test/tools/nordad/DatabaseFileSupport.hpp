// An empty database file for the tests that run psql against a live server.
#pragma once

#include "test/tools/nordad/ConnectionTestSupport.hpp"

#include "infra/util/Encryption.hpp"
#include "rts/database/Database.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "rts/database/storage/StorageTarget.hpp"

#include <string>

namespace server::test {

// Creates the database file of the owner at the path with a redo log, closed again before any client uses it.
inline void createDatabaseFile(LiveServer& server, const std::string& path, const char* owner) {
   norda::ServerInfrastructure& infrastructure = server.environment.getInfrastructure();
   auto storage = infrastructure.getStorageProviders().getCanonicalPath(norda::StorageTarget{norda::StorageTarget::Kind::Default, {path, {}}});
   norda::LimitingTracker tracker{"test-database-file", 0, nullptr};
   norda::Database database(tracker, owner, norda::DatabaseAccessMode::ReadWrite, true, 1);
   database.bindToStorageResource(storage.create(true, false, 0), storage.getRedoLogPath(), norda::EncryptionParameter());
   database.saveAndClose();
}

}
