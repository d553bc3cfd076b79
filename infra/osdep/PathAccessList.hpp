// Allow and deny lists of directories for paths that clients name, and the access decision over them.
#pragma once

#include "infra/util/SettingInterpreter.hpp"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace norda {

template <class T>
class Setting;

namespace filesystem {

// enable_accesspaths_symbolic_canonicalization: compare paths without following symbolic links.
extern Setting<bool> enableSymbolicCanonicalization;
// whitelist_canonicalization_retry_frequency: how often entries that failed are tried again.
extern Setting<std::chrono::milliseconds> whitelistCanonicalizationRetryFrequency;

// Every entry is a canonical path (see canonicalizeAccessPath) covering itself and everything
// below it. Entries are checked when added: absolute (else SQL state 42602), canonicalisable
// (else the state of the system error, 58000 by default) and existing (else 58000).
//
// The allow list. An entry that fails its check does not fail the list: it is kept pending and
// tried again at most once per retry interval, so a directory created later joins the list.
// "*" allows everything that no deny-list entry covers. Safe to use from many threads: matching
// takes the list's lock shared, a retry pass exclusively.
class Whitelist {
   public:
   Whitelist();
   explicit Whitelist(const std::vector<boost::filesystem::path>& paths);
   Whitelist(const Whitelist& other);
   Whitelist(Whitelist&& other) noexcept;
   Whitelist& operator=(const Whitelist& other);
   Whitelist& operator=(Whitelist&& other) noexcept;

   // Checks, canonicalises and appends the path; throws RuntimeException.
   void addPath(const boost::filesystem::path& path);
   // Tries the pending paths again unless that was done less than the retry interval ago;
   // returns how many joined the list.
   uint64_t retryCanonicalization();
   // No entries (whatever "*" says).
   bool empty() const;
   bool allowsAll() const;
   std::vector<boost::filesystem::path> getPaths() const;
   // The paths as written whose check failed.
   std::vector<boost::filesystem::path> getPendingPaths() const;

   private:
   friend uint64_t longestMatch(const Whitelist& list, const boost::filesystem::path& path);

   std::vector<boost::filesystem::path> paths;
   bool allowAll = false;
   std::list<boost::filesystem::path> pendingPaths;
   // Steady-clock nanoseconds of the construction or the last retry pass; read without the lock.
   std::atomic<int64_t> lastRetry;
   mutable std::shared_mutex lock;
};

// The deny list: fixed once built, and every entry must pass its check.
class Blacklist {
   public:
   Blacklist() = default;
   // Throws RuntimeException 22P02 for "*" and the check's error for any bad path.
   explicit Blacklist(const std::vector<boost::filesystem::path>& paths);

   void addPath(const boost::filesystem::path& path);
   const std::vector<boost::filesystem::path>& getPaths() const noexcept { return paths; }

   private:
   std::vector<boost::filesystem::path> paths;
};

// The length of the longest entry that covers the canonical path (compared by whole elements),
// 0 when none does.
uint64_t longestMatch(const Whitelist& list, const boost::filesystem::path& path);
uint64_t longestMatch(const Blacklist& list, const boost::filesystem::path& path);

enum class PathAccess : int {
   // A deny-list entry covers the path at least as closely as any allow-list entry.
   Blacklisted = 0,
   // No entry of either list covers it; what that means (with an empty allow list) is the caller's call.
   NotWhitelisted = 1,
   Allowed = 2,
};

// The decision for a path already made canonical with canonicalizeAccessPath: the more specific
// entry wins, the deny list on a tie. When the path is not allowed and pending allow-list entries
// became valid, the decision is taken again. A path in any other form (relative, with ".", ".."
// or empty elements, or a NUL byte) is never allowed.
PathAccess checkPathAccess(const Blacklist& blacklist, Whitelist& whitelist, const boost::filesystem::path& path);

// Puts a path into the form the lists compare: absolute against base, and, unless symbolic or
// enable_accesspaths_symbolic_canonicalization says otherwise, resolved by the system (links,
// "." and ".." as an open of it would take them), which requires the path to exist. Throws
// std::system_error (see filesystem::canonicalize), std::errc::invalid_argument "path contains a
// NUL byte" for a path with a NUL byte.
boost::filesystem::path canonicalizeAccessPath(const boost::filesystem::path& path, const boost::filesystem::path& base,
   bool symbolic);

// The text form of the lists: ";"-separated UTF-8 paths; empty pieces are dropped, one pair of
// enclosing double quotes is removed, blanks are part of the path.
std::vector<boost::filesystem::path> parsePathList(std::string_view text);
std::string formatPathList(const std::vector<boost::filesystem::path>& paths);
// "*" alone when the list allows all; pending paths are not shown.
std::string formatPathList(const Whitelist& list);
std::string formatPathList(const Blacklist& list);

}

template <>
class SettingInterpreter<std::vector<boost::filesystem::path>> {
   public:
   virtual ~SettingInterpreter() = default;
   // Fails only for text that is no valid UTF-8.
   virtual SettingInterpretationResult<std::vector<boost::filesystem::path>> interpret(const char* text) const;
   virtual std::string toString(const std::vector<boost::filesystem::path>& value) const;
   virtual std::string toJSON(const std::vector<boost::filesystem::path>& value) const;
};

template <>
class SettingInterpreter<filesystem::Whitelist> {
   public:
   virtual ~SettingInterpreter() = default;
   virtual SettingInterpretationResult<filesystem::Whitelist> interpret(const char* text) const;
   virtual std::string toString(const filesystem::Whitelist& value) const;
   virtual std::string toJSON(const filesystem::Whitelist& value) const;
};

// One bad item rejects the whole value.
template <>
class SettingInterpreter<filesystem::Blacklist> {
   public:
   virtual ~SettingInterpreter() = default;
   virtual SettingInterpretationResult<filesystem::Blacklist> interpret(const char* text) const;
   virtual std::string toString(const filesystem::Blacklist& value) const;
   virtual std::string toJSON(const filesystem::Blacklist& value) const;
};

}
