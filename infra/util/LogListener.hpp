// Destinations of log lines: the standard streams, the system log and rotated, pruned log files.
#pragma once

#include "infra/osdep/File.hpp"
#include "infra/util/LogConfig.hpp"
#include "infra/util/LogEntry.hpp"

#include <boost/filesystem/directory.hpp>
#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

namespace norda::logging {

class Formatter;

// One destination. Every operation runs under the logger's listener mutex.
class Listener {
   public:
   explicit Listener(const ListenerConfig& config) : config(config) {}
   virtual ~Listener() = default;
   Listener(const Listener&) = delete;
   Listener& operator=(const Listener&) = delete;

   // Takes the format and the level filter of the configuration.
   virtual void configure(const ListenerConfig& newConfig, const Formatter& formatter);
   virtual void open() = 0;
   virtual void close() = 0;
   virtual void flush() = 0;
   virtual void write(const LogEntry& entry, const std::string& line) = 0;
   // The lines of consecutive records in order, as write would take them one by one, each only while
   // the listener is not in its error state.
   virtual void writeLines(const std::vector<const LogEntry*>& entries, const std::vector<const std::string*>& lines);

   const ListenerConfig& getConfig() const { return config; }
   // While set, the logger passes the listener no lines.
   bool inErrorState() const { return error; }

   protected:
   ListenerConfig config;
   bool error = false;
};

// Writes to standard output (cout) or standard error (cerr), flushing after every line.
class StdStreamListener final : public Listener {
   public:
   explicit StdStreamListener(const ListenerConfig& config);

   void open() override {}
   void close() override {}
   void flush() override;
   void write(const LogEntry& entry, const std::string& line) override;

   private:
   std::ostream& stream;
};

// Hands lines to the system log under the service name.
class SysLogListener final : public Listener {
   public:
   explicit SysLogListener(const ListenerConfig& config) : Listener(config) {}
   ~SysLogListener() override;

   void open() override;
   void close() override;
   void flush() override {}
   void write(const LogEntry& entry, const std::string& line) override;

   private:
   bool opened = false;
};

// An open log file, locked against other writers.
struct LogFile {
   File file;
   // 100-ns ticks since 1970 UTC.
   int64_t start = 0;
   boost::filesystem::path path;
   // Bytes in the file once opened.
   uint64_t size = 0;
};

// Writes log files named after the configured base name, rotating them by time and size,
// backing up an oversized file and pruning old ones.
class FileListener final : public Listener {
   public:
   FileListener(const ListenerConfig& config, const Formatter& formatter);
   // Closes the file without writing a record.
   ~FileListener() override = default;

   void configure(const ListenerConfig& newConfig, const Formatter& newFormatter) override;
   // Opens the first file; throws LogException when that fails.
   void open() override;
   void close() override;
   void flush() override;
   void write(const LogEntry& entry, const std::string& line) override;
   // Appends the lines between two rotations with one write of the file: a statement logs several
   // records, and a system call for each would be most of the pump's time.
   void writeLines(const std::vector<const LogEntry*>& entries, const std::vector<const std::string*>& lines) override;

   // Every path opened so far, in opening order; callable from any thread.
   std::vector<boost::filesystem::path> getLogFiles() const;
   // The current file and its size, or the empty position; callable from any thread.
   LogPosition getPosition() const;

   private:
   void rotate();
   void pruneLogFiles();
   // Rotation (when asked and by size), append, and the report of a failure.
   void writeLine(const std::string& line, bool rotateFirst);
   bool rotationDueByTime() const;
   // Appends the bytes to the open file; a failure is reported once until a write succeeds.
   void append(const char* data, size_t size);
   template <class Exception>
   void reportWriteFailure(const Exception& exception);

   const Formatter* formatter;
   uint64_t sizeLimit;
   int64_t rotationInterval;
   bool writeOk = true;
   LogFile current;
   std::vector<boost::filesystem::path> openedPaths;
   mutable std::mutex mutex;
};

// The rotation interval a file listener uses: 1 to 4 seconds become 5.
int64_t effectiveRotationInterval(int64_t configured);
// log_file_path made absolute and canonical, or the directory of the running program.
boost::filesystem::path getLogDirectory();
// directory / baseName[_%Y_%m_%d_%H_%M_%S][_counter].log, the time in local time when not 0.
boost::filesystem::path makeLogFileName(const boost::filesystem::path& directory, const std::string& baseName,
   int64_t time, unsigned counter);
// Opens (or creates) the first name not held by another writer, owner and group access only.
LogFile openLogFile(const boost::filesystem::path& directory, const std::string& baseName, int64_t time);
// Copies the file into <stem>_bk<extension> beside it and empties it.
void backupLogFile(LogFile& file);
// The log files beyond the newest maxCount: entries whose stem starts with prefix and whose
// extension is extension, in ascending order of stem, all but the last maxCount.
std::vector<boost::filesystem::directory_entry> getLogsToPrune(const boost::filesystem::path& directory,
   const boost::filesystem::path& prefix, const boost::filesystem::path& extension, uint64_t maxCount);

}
