// How the run time reaches the latch of a database: the database lies above it and installs the way.
#pragma once

namespace norda {

class Database;
class shared_timed_mutex;

// The latch of the database (the one catalog changes take exclusively).
using DatabaseLatchAccessor = shared_timed_mutex& (*)(Database& database);

// Installed by the database library whenever it makes a database, so that it is there before
// any database can be attached.
void installDatabaseLatchAccessor(DatabaseLatchAccessor accessor) noexcept;
// The latch of the database; norda::RuntimeException (XX000) when no database library has
// installed the accessor.
shared_timed_mutex& getDatabaseLatch(Database& database);

}
