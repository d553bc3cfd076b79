// Log listeners: standard streams, the system log and log files with rotation, backup and pruning.
#include "infra/util/LogListener.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/osdep/LocalTime.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LogFormat.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/RuntimeException.hpp"

#include <syslog.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <iostream>
#include <limits>

namespace norda::logging {

namespace {

// Log files can hold sensitive data: read and write for the owner, read for the group.
constexpr mode_t logFileMode = 0640;

constexpr int64_t ticksPerSecond = 10000000;

int64_t wallClockTicks() {
   auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
   return std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count() / 100;
}

int64_t wallClockSeconds() { return wallClockTicks() / ticksPerSecond; }

std::tm localTime(int64_t seconds) {
   std::tm local{};
   toLocalTime(static_cast<std::time_t>(seconds), local);
   return local;
}

// A record about the listener's own file operations, going through the logger's queue.
void submitFileRecord(Level level, const char* key, const char* member, const std::string& text,
   const std::exception* exception) {
   Log log(level, key);
   if (!log.active) return;
   log.writer().objectEntry(member);
   log.writer().stringValue(text);
   if (exception) log << *exception;
}

}

// Target and name stay as they were: SysLogListener gave openlog a pointer into config.name, which
// assigning a new name could invalidate. The rotation interval is taken over in
// FileListener::configure.
void Listener::configure(const ListenerConfig& newConfig, const Formatter&) {
   config.format = newConfig.format;
   config.filter = newConfig.filter;
}

// Both vectors run in parallel, line i being the text of entry i. The error state is asked again
// for each line because write may change it.
void Listener::writeLines(const std::vector<const LogEntry*>& entries, const std::vector<const std::string*>& lines) {
   for (size_t i = 0; i < lines.size(); ++i) {
      if (inErrorState()) continue;
      try {
         write(*entries[i], *lines[i]);
      } catch (...) {
         // A line that cannot be written must not keep the next ones out.
      }
   }
}

StdStreamListener::StdStreamListener(const ListenerConfig& config)
   : Listener(config), stream(config.target == ListenerConfig::Target::cerr ? std::cerr : std::cout) {}

void StdStreamListener::flush() { stream.flush(); }

void StdStreamListener::write(const LogEntry&, const std::string& line) {
   stream.write(line.data(), static_cast<std::streamsize>(line.size()));
   stream.flush();
}

SysLogListener::~SysLogListener() { close(); }

void SysLogListener::open() {
   if (opened) return;
   // openlog keeps the pointer; the configuration outlives the connection.
   ::openlog(config.name.c_str(), LOG_PID | LOG_NDELAY, LOG_USER);
   opened = true;
}

void SysLogListener::close() {
   if (!opened) return;
   ::closelog();
   opened = false;
}

void SysLogListener::write(const LogEntry& entry, const std::string& line) {
   // Indexed by Level, so the order must follow the enum.
   static constexpr int priorities[levelCount] = {LOG_DEBUG, LOG_INFO, LOG_WARNING, LOG_ERR, LOG_CRIT};
   // The precision of %.*s is an int, hence the cap. Passing the line as an argument keeps percent
   // signs in it from being read as format directives.
   int length = static_cast<int>(std::min<size_t>(line.size(), std::numeric_limits<int>::max()));
   if (length > 0 && line[static_cast<size_t>(length) - 1] == '\n') --length;
   ::syslog(priorities[static_cast<unsigned>(entry.level)], "%.*s", length, line.data());
}

// Raises 1 to 4 seconds to 5: a setting of 3 gives 5, 7 stays 7, and 0 stays 0 for no rotation by
// time.
int64_t effectiveRotationInterval(int64_t configured) { return configured >= 1 && configured <= 4 ? 5 : configured; }

boost::filesystem::path getLogDirectory() {
   auto configured = logFilePath.get();
   // A directory that does not exist (yet) is still named; opening a file in it reports the failure.
   if (!configured.empty()) return filesystem::canonicalizeWithFallback(configured, {}, filesystem::current_path());
   return osdep::executablePath().parent_path();
}

// Time 0 and counter 0 each leave out their part: base nordad with time 0 and counter 2 gives
// nordad_2.log. The time runs from year to second in fixed width, which lets getLogsToPrune order
// files by name.
boost::filesystem::path makeLogFileName(const boost::filesystem::path& directory, const std::string& baseName,
   int64_t time, unsigned counter) {
   std::string name = baseName;
   if (time != 0) {
      std::tm local = localTime(time);
      char text[32];
      std::strftime(text, sizeof(text), "_%Y_%m_%d_%H_%M_%S", &local);
      name += text;
   }
   if (counter != 0) name += "_" + std::to_string(counter);
   name += ".log";
   return directory / name;
}

// Moves the content to a sibling file, nordad.log to nordad_bk.log, replacing the backup made
// before. The log is emptied only after the copy is done, so an exception during copying leaves
// its content in place.
void backupLogFile(LogFile& file) {
   auto backupPath = file.path.parent_path() / (file.path.stem().string() + "_bk" + file.path.extension().string());
   File backup;
   // Created with the log files' permissions and emptied only once held, like a new log file.
   backup.openAlways(backupPath, AccessMode::WriteOnly, ShareMode::None, logFileMode);
   osdep::changeFileMode(backupPath, logFileMode);
   backup.truncate(0);
   file.file.seek(0);
   file.file.copyTo(backup, std::numeric_limits<uint64_t>::max());
   file.file.truncate(0);
   // Position and size must both go back to 0, as writing continues in this file and rotation by
   // size counts from there.
   file.file.seek(0);
   file.size = 0;
}

// Tries counter 0, 1, 2 and so on until a name can be opened for writing. An existing file is
// continued at its end, unless it is larger than the backup limit and is emptied first. The time
// becomes the file's start, from which rotationDueByTime measures.
LogFile openLogFile(const boost::filesystem::path& directory, const std::string& baseName, int64_t time) {
   boost::filesystem::path path;
   for (unsigned counter = 0; counter < 100000; ++counter) {
      path = makeLogFileName(directory, baseName, time, counter);
      LogFile file{File(), time * ticksPerSecond, path, 0};
      try {
         // Readers may share the file, writers not.
         file.file.openAlways(path, AccessMode::ReadWrite, ShareMode::Read, logFileMode);
      } catch (const std::system_error& e) {
         // Another writer, of this process or another, holds the file: take the next name.
         if (e.code() == std::errc::operation_would_block) continue;
         throw;
      }
      // An existing file keeps the permissions it was created with unless they are reset here.
      try {
         osdep::changeFileMode(path, logFileMode);
      } catch (const std::system_error& failure) {
         submitFileRecord(Level::warning, "log-open", "msg", "changing file permissions failed: ", &failure);
         std::cerr << "Warning: changing file permissions failed: " << failure.what() << '\n';
      }
      file.size = file.file.getSize();
      uint64_t backupLimit = logFileBackupSizeLimit.get();
      if (backupLimit > 0 && file.size > backupLimit)
         backupLogFile(file);
      else
         file.file.seek(file.size);
      return file;
   }
   throw std::system_error(std::make_error_code(std::errc::file_exists), "Unable to open \"" + toQuotedString(path) + "\"");
}

// Returns the candidates with the smallest names, which for names with a time are the oldest: with
// 5 matches and maxCount 3, the first 2. A directory that cannot be read gives a warning record
// and an empty list, so nothing is removed.
std::vector<boost::filesystem::directory_entry> getLogsToPrune(const boost::filesystem::path& directory,
   const boost::filesystem::path& prefix, const boost::filesystem::path& extension, uint64_t maxCount) {
   std::vector<boost::filesystem::directory_entry> candidates;
   try {
      auto& prefixText = prefix.native();
      candidates = filesystem::get_directory(directory, false, false, [&](const boost::filesystem::directory_entry& entry) {
         auto& path = entry.path();
         return path.extension() == extension && path.stem().native().compare(0, prefixText.size(), prefixText) == 0;
      });
   } catch (const std::system_error& e) {
      submitFileRecord(Level::warning, "log-file-pruning-error", "msg", "pruneLogFiles could not prune log files", &e);
      return {};
   }
   if (candidates.size() <= maxCount) return {};
   std::sort(candidates.begin(), candidates.end(),
      [](const auto& a, const auto& b) { return a.path().stem() < b.path().stem(); });
   candidates.resize(candidates.size() - maxCount);
   return candidates;
}

// Opens nothing yet; open() does. The formatter is kept as a pointer, so it must stay alive until
// configure replaces it or the listener is gone.
FileListener::FileListener(const ListenerConfig& config, const Formatter& formatter)
   : Listener(config), formatter(&formatter), rotationInterval(effectiveRotationInterval(config.rotationInterval)) {
   uint64_t limit = logFileSizeLimit.get();
   sizeLimit = limit == 0 ? std::numeric_limits<uint64_t>::max() : limit;
}

// The open file stays in use, and a new interval is measured from the start of that file. A file
// opened without a time has start 0, so switching on an interval of 3600 makes rotation due with
// the next line.
void FileListener::configure(const ListenerConfig& newConfig, const Formatter& newFormatter) {
   Listener::configure(newConfig, newFormatter);
   formatter = &newFormatter;
   rotationInterval = effectiveRotationInterval(newConfig.rotationInterval);
}

// rotate() reports a failed opening through error instead of an exception; here it becomes a
// LogException for the caller.
void FileListener::open() {
   rotate();
   if (error) throw LogException("FileListener in error state after initial rotate()");
}

// Prepares the next file completely, including its opening record, before it replaces current. If
// opening fails, current stays as it was, so writeLine still puts the pending line into the old
// file.
void FileListener::rotate() {
   const std::string& baseName = config.name;
   int64_t time = 0;
   // Without any rotation the name carries no time, so a restart continues the same file.
   if (rotationInterval >= 1 || logFileSizeLimit.get() != 0) {
      time = wallClockSeconds();
      // Whole-minute intervals start on local clock multiples of the interval.
      if (rotationInterval > 0 && rotationInterval % 60 == 0) {
         // With an interval of 3600 at 10:25:30 local time, 1530 seconds are taken off and the
         // file starts at 10:00:00, so the next rotation is due at 11:00:00. Adding tm_gmtoff
         // makes the multiples local: 86400 gives local midnight.
         int64_t localSeconds = time + localTime(time).tm_gmtoff;
         time -= localSeconds % rotationInterval;
      }
   }
   LogFile next;
   try {
      auto directory = getLogDirectory();
      // A file that is already full (a name used earlier in the same second) would take no
      // line without passing the limit; it stays open while the next name is tried, so that
      // it is passed over.
      std::vector<LogFile> full;
      for (next = openLogFile(directory, baseName, time); next.size >= sizeLimit; next = openLogFile(directory, baseName, time))
         full.push_back(std::move(next));
   } catch (const std::system_error& e) {
      error = true;
      std::cerr << "Unable to open log file: " << e.what() << '\n';
      return;
   }
   error = false;

   {
      bool hadFile = current.file.isOpen();
      Log log(Level::info, hadFile ? "log-rotate" : "log-open");
      if (log.active) {
         if (hadFile) {
            log.writer().objectEntry("old-path");
            log << current.path;
            log.writer().objectEntry("new-path");
            log << next.path;
         } else {
            log.writer().objectEntry("path");
            log << next.path;
         }
         // Formatted and written here directly, not through the queue, so that it precedes every
         // other line this listener writes to the file; its length must count toward the size.
         auto line = formatter->format(makeLogEntry(log));
         next.file.write(line.data(), line.size());
         next.size += line.size();
      }
   }

   {
      // getLogFiles and getPosition read these members under the same mutex, so path and file must
      // change together.
      std::lock_guard guard(mutex);
      current = std::move(next);
      openedPaths.push_back(current.path);
   }
   std::cout << "LogFile: " << toQuotedString(current.path) << '\n' << std::flush;
   pruneLogFiles();
}

void FileListener::pruneLogFiles() {
   uint64_t maxCount = logFileMaxCount.get();
   if (maxCount == 0) return;
   // The underscore limits pruning to names with a time or counter; a plain nordad.log is no
   // candidate.
   auto prefix = config.name + "_";
   auto extension = current.path.extension();
   for (auto& entry : getLogsToPrune(getLogDirectory(), prefix, extension, maxCount)) {
      // The file being written is never removed, wherever it sorts.
      if (entry.path() == current.path) continue;
      try {
         submitFileRecord(Level::info, "log-file-prune-delete", "file", osdep::pathToUTF8(entry.path()), nullptr);
         filesystem::remove(entry.path());
      } catch (const std::system_error&) {
         // The next file may still be removable.
      }
   }
}

void FileListener::write(const LogEntry&, const std::string& line) {
   writeLine(line, rotationDueByTime());
}

bool FileListener::rotationDueByTime() const {
   // Whole seconds, rounded down: 59.9 seconds after the start, an interval of 60 is not yet due.
   return rotationInterval != 0 && (wallClockTicks() - current.start) / ticksPerSecond >= rotationInterval;
}

// Gathers consecutive lines for the same file into one write, and goes through writeLine only
// where a rotation is due or no file is open. With limit 1000, size 900 and 60 bytes gathered, a
// line of 50 would reach 1010: the 60 bytes go to the old file first, then writeLine rotates.
void FileListener::writeLines(const std::vector<const LogEntry*>&, const std::vector<const std::string*>& lines) {
   std::string gathered;
   auto writeGathered = [&] {
      if (!gathered.empty()) append(gathered.data(), gathered.size());
      gathered.clear();
   };
   for (const std::string* line : lines) {
      if (error) break;
      bool byTime = rotationDueByTime();
      bool bySize = sizeLimit != std::numeric_limits<uint64_t>::max() && current.size + gathered.size() + line->size() > sizeLimit;
      if (!byTime && !bySize && current.file.isOpen()) {
         gathered += *line;
         continue;
      }
      // The lines before a rotation belong to the file it closes.
      writeGathered();
      writeLine(*line, byTime);
   }
   writeGathered();
}

// The size is not checked again after rotating for it, so a line longer than the limit is written
// whole to the new file. When one of the exceptions caught here leaves rotate(), the failure is
// reported and the line dropped.
void FileListener::writeLine(const std::string& line, bool rotateFirst) {
   try {
      if (rotateFirst) rotate();
      if (!current.file.isOpen()) return;
      if (sizeLimit != std::numeric_limits<uint64_t>::max() && current.size + line.size() > sizeLimit) rotate();
   } catch (const std::system_error& e) {
      reportWriteFailure(e);
      return;
   } catch (const RuntimeException& e) {
      reportWriteFailure(e);
      return;
   }
   append(line.data(), line.size());
}

void FileListener::append(const char* data, size_t size) {
   try {
      if (!current.file.isOpen()) return;
      current.file.write(data, size);
      current.size += size;
      writeOk = true;
   } catch (const std::system_error& e) {
      reportWriteFailure(e);
   } catch (const RuntimeException& e) {
      reportWriteFailure(e);
   }
}

template <class Exception>
void FileListener::reportWriteFailure(const Exception& exception) {
   // One record per run of failures, until append succeeds again: the record can come back to this
   // very listener, and a failing file would otherwise keep producing new ones.
   if (writeOk) {
      Log log(Level::error, "log-write-error");
      if (log.active) {
         log.writer().objectEntry("path");
         log << current.path;
         log << exception;
      }
   }
   writeOk = false;
}

void FileListener::flush() {
   if (!current.file.isOpen()) return;
   try {
      current.file.flush();
   } catch (const std::system_error& failure) {
      submitFileRecord(Level::error, "log-flush-error", "path", osdep::pathToUTF8(current.path), &failure);
   }
}

void FileListener::close() {
   if (!current.file.isOpen()) return;
   Log log(Level::info, "log-close");
   if (log.active) {
      // Cleared beforehand so that a failure to write this last line produces no log-write-error
      // record.
      writeOk = false;
      log.writer().objectEntry("path");
      log << current.path;
      writeLine(formatter->format(makeLogEntry(log)), false);
   }
   // Locked only now, because writeLine may rotate and rotate takes the same mutex.
   std::lock_guard guard(mutex);
   current.file.close();
}

std::vector<boost::filesystem::path> FileListener::getLogFiles() const {
   std::lock_guard guard(mutex);
   return openedPaths;
}

LogPosition FileListener::getPosition() const {
   std::lock_guard guard(mutex);
   if (!current.file.isOpen()) return {};
   // Asks the file for its size, because append changes current.size without the lock.
   return {osdep::pathToUTF8(current.path), current.file.getSize()};
}

}
