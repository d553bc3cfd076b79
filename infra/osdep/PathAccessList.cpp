// Path access lists: checked canonical entries, pending allow-list entries with retries, the access decision and the text form.
#include "infra/osdep/PathAccessList.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>
#include <mutex>
#include <string_view>
#include <system_error>

namespace norda {

namespace filesystem {

// Decides whether a path may be accessed by comparing the longest matching blacklist entry with
// the longest matching whitelist entry. Setting text is split by parsePathList, and entries of
// both lists pass checkedEntry, which makes them absolute, existing and canonical. A whitelist
// keeps entries that fail there as pending, and checkPathAccess has them retried when nothing
// allowed the path and the retry interval has passed. Paths to be checked must first go through
// canonicalizeAccessPath, as other forms are refused. Whitelist guards its lists with a shared
// lock; Blacklist takes none here.
Setting<bool> enableSymbolicCanonicalization(SettingOptions::Public, "enable_accesspaths_symbolic_canonicalization",
   "Use symbolic canonicalization for the whitelists and blacklists, i.e. do not follow system links. Attention: "
   "turning this on may open security vulnerabilities by relaxing the checks.",
   false);
Setting<std::chrono::milliseconds> whitelistCanonicalizationRetryFrequency(0, "whitelist_canonicalization_retry_frequency",
   "The frequency of how often canonicalization is retried for paths in the whitelist for which canonicalization has "
   "failed ",
   std::chrono::milliseconds(30000));

namespace {

namespace bfs = boost::filesystem;

constexpr const char* modulePath = "norda/infra/osdep/PathAccessList";
constexpr Sqlstate invalidName = makeSqlstate("42602");
constexpr Sqlstate systemError = makeSqlstate("58000");

// A steady clock, so that setting the system time neither shortens nor stretches the retry
// interval.
int64_t steadyNow() {
   return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool isStar(const bfs::path& path) { return path.native() == "*"; }

// The checked canonical form of a list entry; messages show the entry as written.
bfs::path checkedEntry(const bfs::path& path) {
   std::string quoted = toQuotedString(path);
   // A relative entry would change its meaning with the working directory, so it is refused before
   // the file system is asked.
   if (!path.is_absolute())
      throw RuntimeException(invalidName, LocalizedString(modulePath, "The specified path {0} is not an absolute path.", quoted));
   bfs::path canonical;
   bool exists;
   try {
      canonical = canonicalize(path, current_path(), !enableSymbolicCanonicalization.get());
      // A status that cannot be read fails like the canonicalisation.
      exists = status(canonical).type() != bfs::file_not_found;
   } catch (const std::system_error& e) {
      throw RuntimeException(internal::toSqlstate(e.code(), systemError),
         LocalizedString(modulePath, "Norda was unable to canonicalize the path {0}.", quoted));
   }
   // A missing path is an error even when its canonical form could be computed. The whitelist
   // constructor turns this into a pending entry; the other callers pass it on.
   if (!exists) throw RuntimeException(systemError, LocalizedString(modulePath, "The path {0} does not exist.", quoted));
   return canonical;
}

// Absolute, without NUL bytes and without ".", ".." or empty elements: what canonicalizeAccessPath gives.
bool isCanonicalForm(const bfs::path& path) {
   const std::string& text = path.native();
   if (!path.is_absolute() || text.find('\0') != std::string::npos) return false;
   // Starts behind the root slash, so "/" has no element to test and passes. "/data/../etc" fails
   // at its second element, and "//data" at an empty first one.
   for (size_t start = 1; start < text.size();) {
      size_t end = std::min(text.find('/', start), text.size());
      std::string_view element(text.data() + start, end - start);
      if (element.empty() || element == "." || element == "..") return false;
      start = end + 1;
   }
   return true;
}

// The length serves as a measure of how specific a match is. For "/data/in/a.csv" the entries
// "/data" and "/data/in" match with 5 and 8, giving 8. Entries are absolute and so at least one
// byte long, which leaves 0 to mean no match.
uint64_t longestEntry(const std::vector<bfs::path>& entries, const bfs::path& path) {
   uint64_t longest = 0;
   for (const bfs::path& entry : entries)
      if (isPrefix(entry, path)) longest = std::max<uint64_t>(longest, entry.native().size());
   return longest;
}

}

// Counting from construction puts the first retry one full interval later.
Whitelist::Whitelist() : lastRetry(steadyNow()) {}

Whitelist::Whitelist(const std::vector<bfs::path>& items) : lastRetry(steadyNow()) {
   for (const bfs::path& item : items) {
      // The star only sets a flag. The remaining entries are still checked and stored, because a
      // long enough entry can override a blacklist match where the star cannot.
      if (isStar(item)) {
         allowAll = true;
         continue;
      }
      try {
         paths.push_back(checkedEntry(item));
      } catch (const RuntimeException& e) {
         // Kept as written, not in a canonical form, so that a retry resolves it afresh, for
         // instance after a missing directory was created.
         pendingPaths.push_back(item);
         logging::Log log(logging::Level::warning, "whitelist-path-error");
         if (log.active) {
            log.writer().objectEntry("consequence");
            log.writer().stringValue("Path will be discarded from whitelist and rechecked after the "
                                     "'whitelist_canonicalization_retry_frequency' timeout");
            log.writer().objectEntry("exception");
            log.writer().stringValue(e.message.original());
            log.writer().objectEntry("whitelist_canonicalization_retry_frequency");
            log.writer().doubleValue(static_cast<double>(whitelistCanonicalizationRetryFrequency.get().count()) / 1000);
         }
      }
   }
}

Whitelist::Whitelist(const Whitelist& other) : lastRetry(0) {
   // Only the source needs a lock, as no other thread can know the new object yet.
   std::shared_lock guard(other.lock);
   paths = other.paths;
   allowAll = other.allowAll;
   pendingPaths = other.pendingPaths;
   lastRetry.store(other.lastRetry.load());
}

Whitelist::Whitelist(Whitelist&& other) noexcept : lastRetry(0) {
   // Exclusive, because moving changes the source's lists. Its allowAll flag and retry time stay
   // as they were.
   std::unique_lock guard(other.lock);
   paths = std::move(other.paths);
   allowAll = other.allowAll;
   pendingPaths = std::move(other.pendingPaths);
   lastRetry.store(other.lastRetry.load());
}

Whitelist& Whitelist::operator=(const Whitelist& other) {
   // Self-assignment must leave here, since it would lock the same mutex twice.
   if (this == &other) return *this;
   std::unique_lock mine(lock, std::defer_lock);
   std::shared_lock theirs(other.lock, std::defer_lock);
   // Locks both with back-off, whatever order another assignment takes them in.
   std::lock(mine, theirs);
   paths = other.paths;
   allowAll = other.allowAll;
   pendingPaths = other.pendingPaths;
   lastRetry.store(other.lastRetry.load());
   return *this;
}

Whitelist& Whitelist::operator=(Whitelist&& other) noexcept {
   if (this == &other) return *this;
   std::unique_lock mine(lock, std::defer_lock);
   // Both sides are written to, so both locks are exclusive, unlike in the copy assignment.
   std::unique_lock theirs(other.lock, std::defer_lock);
   std::lock(mine, theirs);
   paths = std::move(other.paths);
   allowAll = other.allowAll;
   pendingPaths = std::move(other.pendingPaths);
   lastRetry.store(other.lastRetry.load());
   return *this;
}

void Whitelist::addPath(const bfs::path& path) {
   // Checked before the lock is taken, so lookups do not wait for the file system and a failure
   // leaves the list unchanged. The failure reaches the caller; nothing becomes pending.
   bfs::path entry = checkedEntry(path);
   std::unique_lock guard(lock);
   paths.push_back(std::move(entry));
}

uint64_t Whitelist::retryCanonicalization() {
   auto due = [this] {
      auto interval = std::chrono::duration_cast<std::chrono::nanoseconds>(whitelistCanonicalizationRetryFrequency.get());
      return steadyNow() - lastRetry.load() >= interval.count();
   };
   // A first test without the lock keeps denied lookups cheap between two passes.
   if (!due()) return 0;
   // Held for the whole pass, file system checks included, so concurrent lookups wait until it
   // ends.
   std::unique_lock guard(lock);
   // Another thread may have made the pass while this one waited for the lock.
   if (!due()) return 0;
   logging::Log log(logging::Level::info, "whitelist-retry-canonicalization");
   logging::LogTimer timer(log);
   std::vector<bfs::path> added;
   for (auto pending = pendingPaths.begin(); pending != pendingPaths.end();) {
      try {
         paths.push_back(checkedEntry(*pending));
         added.push_back(*pending);
         // erase returns the element behind the removed one; the old iterator must not be
         // advanced.
         pending = pendingPaths.erase(pending);
      } catch (const RuntimeException&) {
         ++pending;
      }
   }
   // Set even when nothing could be added, so entries that keep failing cost one pass per
   // interval. With 30 seconds, a pass ending at second 100 is followed by the next at second 130
   // at the earliest.
   lastRetry.store(steadyNow());
   if (log.active) {
      log.writer().objectEntry("new-paths-whitelisted");
      logging::beginArray(log);
      for (const bfs::path& path : added) log << path;
      logging::endArray(log);
      log.writer().objectEntry("new-paths-whitelisted-count");
      log.writer().uintValue(added.size());
      log.writer().objectEntry("canonicalization-failed-count");
      log.writer().uintValue(pendingPaths.size());
   }
   // A count above zero tells checkPathAccess that another look at the list may give a new answer.
   return added.size();
}

bool Whitelist::empty() const {
   std::shared_lock guard(lock);
   // Looks at the checked paths alone: a list holding just "*" or just pending entries counts as
   // empty.
   return paths.empty();
}

bool Whitelist::allowsAll() const {
   std::shared_lock guard(lock);
   return allowAll;
}

std::vector<bfs::path> Whitelist::getPaths() const {
   std::shared_lock guard(lock);
   // A copy made under the lock, so the caller can walk it while a retry appends to the list.
   return paths;
}

std::vector<bfs::path> Whitelist::getPendingPaths() const {
   std::shared_lock guard(lock);
   return {pendingPaths.begin(), pendingPaths.end()};
}

// Unlike in a whitelist, an entry that fails its check aborts construction, so no denied path is
// dropped unnoticed.
Blacklist::Blacklist(const std::vector<bfs::path>& items) {
   for (const bfs::path& item : items) {
      if (isStar(item))
         throw RuntimeException(makeSqlstate("22P02"),
            LocalizedString(modulePath, "'*' is not allowed in blacklists, it may only be specified in whitelists"));
      addPath(item);
   }
}

// Takes no lock, so adding must not run alongside lookups in the same list.
void Blacklist::addPath(const bfs::path& path) { paths.push_back(checkedEntry(path)); }

uint64_t longestMatch(const Whitelist& list, const bfs::path& path) {
   // Shared, so lookups run side by side and only exclude changes to the list.
   std::shared_lock guard(list.lock);
   return longestEntry(list.paths, path);
}

uint64_t longestMatch(const Blacklist& list, const bfs::path& path) { return longestEntry(list.getPaths(), path); }

PathAccess checkPathAccess(const Blacklist& blacklist, Whitelist& whitelist, const bfs::path& path) {
   // Entries match element by element, so "allowed/../secret" would pass as something below allowed.
   if (!isCanonicalForm(path)) return longestMatch(blacklist, path) == 0 ? PathAccess::NotWhitelisted : PathAccess::Blacklisted;
   uint64_t denied;
   // Runs again only after a retry added entries. Each such retry shortens the pending list, so
   // the loop ends.
   do {
      denied = longestMatch(blacklist, path);
      // The longer entry wins and a tie is denied. For "/data/secret/a", the blacklist entry
      // "/data/secret" (12) beats the whitelist entry "/data" (5), while "/data/secret/pub" (16)
      // reopens what lies below it. The star counts only when no blacklist entry matches.
      if ((whitelist.allowsAll() && denied == 0) || denied < longestMatch(whitelist, path)) return PathAccess::Allowed;
   } while (whitelist.retryCanonicalization() > 0);
   return denied == 0 ? PathAccess::NotWhitelisted : PathAccess::Blacklisted;
}

bfs::path canonicalizeAccessPath(const bfs::path& path, const bfs::path& base, bool symbolic) {
   // The system would read the name only up to the NUL, and open something other than what was checked.
   if (path.native().find('\0') != std::string::npos)
      throw std::system_error(std::make_error_code(std::errc::invalid_argument), "path contains a NUL byte");
   // Either the argument or the setting is enough to turn on the symbolic form.
   return canonicalize(path, base, !symbolic && !enableSymbolicCanonicalization.get());
}

std::vector<bfs::path> parsePathList(std::string_view text) {
   std::vector<bfs::path> paths;
   // The last piece ends at the text's end, which puts position one past it and stops the loop.
   // The text /a;"/b c";; gives the two paths /a and /b c, as empty pieces are dropped.
   for (size_t position = 0; position < text.size();) {
      size_t end = std::min(text.find(';', position), text.size());
      std::string_view piece = text.substr(position, end - position);
      position = end + 1;
      // Quotes cannot protect a ';': they only go around a whole piece.
      if (piece.size() >= 2 && piece.front() == '"' && piece.back() == '"') piece = piece.substr(1, piece.size() - 2);
      if (!piece.empty()) paths.push_back(osdep::toPath(piece));
   }
   return paths;
}

std::string formatPathList(const std::vector<bfs::path>& paths) {
   std::string text;
   for (const bfs::path& path : paths) {
      // The separator goes between paths only, so an empty list gives an empty text, which parses
      // back to an empty list.
      if (!text.empty()) text += ';';
      text += path.native();
   }
   return text;
}

// An allow-all list shows as "*" alone, whatever entries it also holds. Otherwise the checked
// entries appear in canonical form, without the pending ones.
std::string formatPathList(const Whitelist& list) { return list.allowsAll() ? "*" : formatPathList(list.getPaths()); }

std::string formatPathList(const Blacklist& list) { return formatPathList(list.getPaths()); }

}

namespace {

// Text that is no valid UTF-8 cannot name a path.
template <class T, class Build>
SettingInterpretationResult<T> interpretList(const char* text, Build&& build) {
   std::vector<boost::filesystem::path> paths;
   try {
      // Errors are returned as a failed interpretation with their message, so a bad value is
      // reported rather than thrown at whoever sets it.
      paths = filesystem::parsePathList(text);
   } catch (const std::system_error& e) {
      return {LocalizedString::fromText(e.what()), false};
   }
   try {
      // The whitelist constructor handles RuntimeException itself, so the handler below serves
      // builders such as that of Blacklist.
      return build(std::move(paths));
   } catch (const RuntimeException& e) {
      return {LocalizedString(e.message), false};
   }
}

}

SettingInterpretationResult<std::vector<boost::filesystem::path>> SettingInterpreter<std::vector<boost::filesystem::path>>::interpret(
   const char* text) const {
   // A plain list is taken as parsed: entries need not exist or be absolute, and "*" is an
   // ordinary path.
   return interpretList<std::vector<boost::filesystem::path>>(text, [](auto paths) { return paths; });
}

std::string SettingInterpreter<std::vector<boost::filesystem::path>>::toString(const std::vector<boost::filesystem::path>& value) const {
   return filesystem::formatPathList(value);
}

std::string SettingInterpreter<std::vector<boost::filesystem::path>>::toJSON(const std::vector<boost::filesystem::path>& value) const {
   return JSONWriter::quote(filesystem::formatPathList(value));
}

SettingInterpretationResult<filesystem::Whitelist> SettingInterpreter<filesystem::Whitelist>::interpret(const char* text) const {
   // Entries that cannot be checked do not reject the value; they are logged and stay pending.
   return interpretList<filesystem::Whitelist>(text, [](auto paths) { return filesystem::Whitelist(paths); });
}

std::string SettingInterpreter<filesystem::Whitelist>::toString(const filesystem::Whitelist& value) const {
   return filesystem::formatPathList(value);
}

std::string SettingInterpreter<filesystem::Whitelist>::toJSON(const filesystem::Whitelist& value) const {
   return JSONWriter::quote(filesystem::formatPathList(value));
}

SettingInterpretationResult<filesystem::Blacklist> SettingInterpreter<filesystem::Blacklist>::interpret(const char* text) const {
   // One entry that is "*", relative or missing rejects the whole value.
   return interpretList<filesystem::Blacklist>(text, [](auto paths) { return filesystem::Blacklist(paths); });
}

std::string SettingInterpreter<filesystem::Blacklist>::toString(const filesystem::Blacklist& value) const {
   return filesystem::formatPathList(value);
}

std::string SettingInterpreter<filesystem::Blacklist>::toJSON(const filesystem::Blacklist& value) const {
   // The JSON form is one quoted string with semicolons, not an array.
   return JSONWriter::quote(filesystem::formatPathList(value));
}

}
