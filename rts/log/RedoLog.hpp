// The redo log of one persistent database: the file that replays changes committed since the last save.
#pragma once

#include <boost/filesystem/path.hpp>

namespace norda {

class Database;

class RedoLog {
   public:
   // A redo log of the database without a file; loading or binding the database gives it one.
   explicit RedoLog(Database& database);
   RedoLog(const RedoLog&) = delete;
   RedoLog& operator=(const RedoLog&) = delete;

   Database& getDatabase() const { return database; }
   // Empty while the log has no file.
   const boost::filesystem::path& getPath() const { return path; }

   private:
   Database& database;
   boost::filesystem::path path;
};

}
