// Path resolution, access lists, read-only refusals, resource creation, access checks and removal of the single-file storage provider.
#include "rts/database/SingleFileStorageProvider.hpp"

#include "infra/osdep/Filesystem.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LogThresholdTimer.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "rts/database/storage/ExplicitIoStorageResource.hpp"
#include "infra/util/LogEntries.hpp"
#include "rts/database/storage/MmapStorageResource.hpp"
#include "rts/resgov/TempDiskSpaceManager.hpp"
#include "rts/runtime/session/Session.hpp"

#include <boost/filesystem/operations.hpp>

namespace norda {

// Turns a requested local path into a canonical storage path and carries out the file operations
// on it. canonicalizePath comes first: it makes the path absolute, resolves the directory, applies
// the access lists and notes whether the file exists. The result points back to its provider, so
// later calls to open, create, remove or checkAccess arrive here with it and work on the stored
// UTF-8 path without consulting the lists again. Writing operations first refuse a read-only
// provider, and open and create choose between two storage implementations. System errors leave as
// RuntimeException, with a state derived from the error code.
Setting<std::chrono::milliseconds> databasePathCanonicalizationThreshold(
   SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable,
   "database_path_canonicalization_threshold",
   "Threshold for database path canonicalization. The database path canonicalization event will be logged if it "
   "exceeds the threshold",
   std::chrono::milliseconds(100));

// Read on each canonicalizePath call, so a change affects paths resolved afterwards, while
// existing canonical path objects keep the form they were given.
Setting<bool> databaseCanonicalizePaths(SettingOptions::Public | SettingOptions::Mutable, "database_canonicalize_paths",
   "To ensure that the same database can't be loaded using two different paths, we need to canonicalize its path. Can "
   "be turned off if it is guaranteed that norda always just receives canonical paths. If blacklist/whitelist are "
   "configured for a storage provider, turning this setting off has no effect for that particular storage provider.",
   true);

namespace {

constexpr const char* modulePath = "rts/database/storage/SingleFileStorageProvider";
namespace fs = boost::filesystem;

[[noreturn]] void throwUnresolved(const fs::path& shown, LocalizedString&& reason) {
   throw RuntimeException(makeSqlstate("58S01"),
      LocalizedString(modulePath, "Norda was unable to resolve the database file path {0}: {1}", toQuotedString(shown),
         std::move(reason)));
}

// Unlike the overload above, the state follows the system error's code, and 58S01 is only the
// fallback. The reason shown is a generic text, with the error itself passed along.
[[noreturn]] void throwUnresolved(const fs::path& shown, const std::system_error& error) {
   RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58S01")),
      LocalizedString(modulePath, "Norda was unable to resolve the database file path {0}: {1}", toQuotedString(shown),
         LocalizedString(modulePath, "System error")),
      error);
}

// The path that is queried and the path named in the message are separate, because directories are
// queried without a trailing separator but shown with one.
fs::file_type statusOf(const fs::path& path, const fs::path& shown) {
   try {
      return filesystem::status(path).type();
   } catch (const std::system_error& e) {
      throwUnresolved(shown, e);
   }
}

// The type of the directory entry itself, a link not followed; file_not_found when nothing is there.
fs::file_type entryTypeOf(const fs::path& path) {
   boost::system::error_code error;
   fs::file_status entry = fs::symlink_status(path, error);
   // Boost sets the error code for a missing entry too, so the type has to be tested as well.
   // ENOENT gives an error together with file_not_found and is a normal answer here, whereas
   // EACCES leaves another type and is thrown.
   if (error && entry.type() != fs::file_not_found)
      throwUnresolved(path, std::system_error(error.value(), std::generic_category(),
                               "filesystem::symlink_status(" + toQuotedString(path) + ")"));
   return entry.type();
}

std::chrono::milliseconds canonicalizationThreshold() {
   return Session::getDurationSetting(Session::tryGetCurrent(), databasePathCanonicalizationThreshold);
}

// Canonical paths of the access lists are compared element by element, so a path with a NUL byte
// cannot reach them; it would also be cut short by every system call.
fs::path decompose(const std::string& requested, const fs::path& defaultDirectory) {
   // Shown as far as it can be: up to a NUL byte, and without conversion, which may be what failed.
   fs::path shown(requested.substr(0, requested.find('\0')));
   try {
      // Thrown inside the try so that the handler below reports it like any other unresolvable
      // path. For the three characters 'a', NUL, 'b' the search finds position 1, so the message
      // shows only "a"; without a NUL the whole text is shown.
      if (requested.find('\0') != std::string::npos)
         throw std::system_error(std::make_error_code(std::errc::invalid_argument), "path contains a NUL byte");
      // The default directory may itself be relative and is then taken from the current directory.
      // With current directory /srv and default "data", "x.db" becomes /srv/data/x.db, while
      // /tmp/x.db stays as it is.
      return fs::absolute(osdep::toPath(requested), fs::absolute(defaultDirectory));
   } catch (const std::system_error& e) {
      throwUnresolved(shown, e);
   } catch (const fs::filesystem_error& e) {
      // Boost's filesystem_error does not derive from std::system_error, so it needs its own
      // handler. Its number is carried into a standard error, from which the shared overload
      // derives the state.
      throwUnresolved(shown, std::system_error(e.code().value(), std::generic_category(), e.what()));
   }
}

}

SingleFileStorageProvider::SingleFileStorageProvider(const SingleFileStorageProviderConfig& config,
   TempDiskSpaceManager& tempDiskSpaceManager)
   : StorageProvider(config.name), whitelist(config.whitelist), blacklist(config.blacklist),
     defaultDirectory(config.defaultDirectory), implementation(config.implementation),
     allowedAccessMode(config.allowedAccessMode), tempDiskSpaceManager(&tempDiskSpaceManager) {}

// A single deny entry, or a whitelist without the allow-all entry, makes this false.
// canonicalizePath then resolves links in the directory and in the file name, whatever
// database_canonicalize_paths says.
bool SingleFileStorageProvider::isUnrestricted() const {
   return blacklist.getPaths().empty() && whitelist.allowsAll();
}

CanonicalStoragePath SingleFileStorageProvider::canonicalizePath(const std::string& requested) const {
   logging::Log log(logging::Level::info, "storage-canonicalize-path-slow");
   if (log.active) {
      writeEntry(log, "path", requested);
      writeEntry(log, "storage-provider", getName());
   }
   // Constructed after the log record it works on, hence destroyed before it. Keep that order when
   // adding locals; an exception below simply leaves the later phases unended.
   logging::LogThresholdTimer timer(log, canonicalizationThreshold());

   fs::path absolute = decompose(requested, defaultDirectory);
   // Only the directory part has to exist. /srv/data/x.db splits into /srv/data and x.db, and a
   // missing x.db is still accepted, which create relies on.
   fs::path directory = absolute.parent_path();
   fs::path fileName = absolute.filename();
   timer.endPhase("decompose-path");

   bool restricted = !isUnrestricted();
   // The directory stays as given only when there are no effective lists and the setting is off. A
   // restricted provider gets keepDirectory false and symbolic false, so its links are resolved
   // before the lists see the path.
   bool keepDirectory = !restricted && !databaseCanonicalizePaths.get();
   bool symbolic = !restricted;

   if (!directory.empty()) {
      std::string text = directory.string();
      filesystem::appendSeparator(text);
      fs::path withSeparator(text);
      // Linux refuses a trailing separator after anything but a directory, so the type is read without it.
      fs::file_type type = statusOf(directory, withSeparator);
      // Tested before the type check below, which would otherwise report a missing directory as
      // one of the wrong type.
      if (type == fs::file_not_found)
         throwUnresolved(withSeparator, LocalizedString(modulePath, "Directory does not exist"));
      // Boost reports Windows reparse points other than symbolic links as reparse_file, and these
      // can stand for a directory, so they pass.
      if (type != fs::directory_file && type != fs::reparse_file)
         throwUnresolved(withSeparator, LocalizedString(modulePath, "The path does not refer to a directory (type is {0})",
                                           filesystem::fileTypeName(type)));
   }
   if (!keepDirectory) {
      try {
         directory = filesystem::canonicalizeAccessPath(directory, filesystem::current_path(), symbolic);
      } catch (const std::system_error& e) {
         RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58P01")),
            LocalizedString(modulePath, "Unable to obtain canonical path for '{0}'", directory.string()), e);
      }
   }
   timer.endPhase("resolve-directory");

   fs::path filePath = directory / fileName;
   if (restricted) {
      // The lists judge what an open of the path reaches: a link in the file name is followed
      // (unless links are compared symbolically), so it cannot lead out of the allowed directories.
      if (entryTypeOf(filePath) != fs::file_not_found) {
         // Looking at the entry itself also catches a dangling link, whose target is missing
         // though the link is there. If x.db in /srv/data links to /other/y.db, the lists judge
         // /other/y.db. A name with no entry has nothing to resolve and is judged as directory
         // plus name.
         try {
            filePath = filesystem::canonicalizeAccessPath(filePath, directory, false);
         } catch (const std::system_error& e) {
            RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58P01")),
               LocalizedString(modulePath, "Unable to obtain canonical path for '{0}'", filePath.string()), e);
         }
      }
      filesystem::PathAccess access = filesystem::checkPathAccess(blacklist, whitelist, filePath);
      timer.endPhase("check-whitelist-blacklist");
      if (access != filesystem::PathAccess::Allowed) {
         {
            // Which list refused the path is told only in this log record, under 42501. The
            // exception below gives the caller one neutral message with 58S01 in both cases. The
            // enclosing block ends the record before that throw.
            logging::Log refusal = RuntimeException::logEx(makeSqlstate("42501"),
               access == filesystem::PathAccess::Blacklisted
                  ? LocalizedString(modulePath, "The directory of the specified storage resource is blacklisted.")
                  : LocalizedString(modulePath, "The directory of the specified storage resource is not whitelisted."),
               nullptr);
            if (refusal.active) {
               writeEntry(refusal, "storage-provider", getName());
               writeEntry(refusal, "directory", filePath.parent_path().string());
            }
         }
         throw RuntimeException(makeSqlstate("58S01"),
            LocalizedString(modulePath, "The specified storage resource cannot be accessed."));
      }
   } else {
      // Ends the same phase as the restricted branch, so the timings have the same phases whether
      // or not lists apply.
      timer.endPhase("check-whitelist-blacklist");
   }

   // Asked again on the final path, since resolving a link may have changed it. A missing file
   // passes and is marked Missing; a directory or a device is refused.
   fs::file_type type = statusOf(filePath, filePath);
   if (type != fs::file_not_found && type != fs::regular_file && type != fs::reparse_file)
      throwUnresolved(filePath, LocalizedString(modulePath, "The path does not refer to a regular file (type is `{0}`)",
                                   filesystem::fileTypeName(type)));
   // In an unrestricted provider nothing judges the target of a dangling link, so it may stay.
   auto existence =
      type == fs::file_not_found ? CanonicalStoragePath::Existence::Missing : CanonicalStoragePath::Existence::Exists;
   try {
      // The result keeps the address of this provider, not a copy. The conversion to UTF-8 can
      // fail, which is why it stands inside the try.
      return CanonicalStoragePath(osdep::pathToUTF8(filePath), *this, existence);
   } catch (const std::system_error& e) {
      throwUnresolved(filePath, e);
   }
}

// Asks the file system anew instead of trusting the existence stored in the path, which may be
// stale by now. A failed query counts as not existing, and any kind of entry counts as existing,
// not just a regular file.
bool SingleFileStorageProvider::exists(const CanonicalStoragePath& path) const {
   try {
      fs::file_type type = filesystem::status(osdep::toPath(path.path)).type();
      return type != fs::status_error && type != fs::file_not_found;
   } catch (const std::system_error&) {
      return false;
   }
}

void SingleFileStorageProvider::refuseWhenReadOnly() const {
   if (isReadOnly())
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString(modulePath, "The storage provider is configured as read-only."));
}

StorageIdentifier SingleFileStorageProvider::identifierOf(const CanonicalStoragePath& path) const {
   return StorageIdentifier{path.path, getName()};
}

// The order matters: find the file, open it under its lock, read its header, then unlink it. The
// File object lives until the method returns, so it is still open during the unlink.
bool SingleFileStorageProvider::remove(const CanonicalStoragePath& path) const {
   refuseWhenReadOnly();
   fs::path file = osdep::toPath(path.path);
   // A missing file is reported by false, not by an exception. As exists also answers false when
   // its query fails, such a file is left alone too.
   if (!exists(path)) return false;
   auto failed = [&](const std::system_error& e) {
      RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58000")),
         LocalizedString(modulePath, "Norda was unable to delete the file {0}.", toQuotedString(file)), e);
   };
   // Held exclusively while it is checked and unlinked: a database another opener holds is
   // refused as locked, and a file that is no database (42809) stays where it is.
   File database;
   try {
      database.open(file, true);
   } catch (const std::system_error& e) {
      // Only a lock conflict becomes 55006; other open errors go to the lambda, which does not
      // return, so the header is never read from a file that failed to open.
      if (e.code() == std::errc::operation_would_block)
         throw RuntimeException(makeSqlstate("55006"),
            LocalizedString(modulePath, "The database file {0} is locked by another process: {1}", toQuotedString(file),
               std::string(e.what())));
      failed(e);
   }
   // Stands outside the try blocks, so its own exception reaches the caller unchanged and before
   // anything is deleted.
   FileStorageResource::readHeader(database, file, false);
   bool removed = false;
   try {
      removed = filesystem::remove(file);
      // Skipped when the file vanished in the meantime and nothing was removed here.
      if (removed) osdep::directoryHook(file.parent_path());
   } catch (const std::system_error& e) {
      failed(e);
   }
   return removed;
}

std::shared_ptr<StorageResource> SingleFileStorageProvider::open(AccessMode mode, bool skipValidation,
   const CanonicalStoragePath& path, const ClusterLockHandle&) const {
   // A read-only provider still serves opens in ReadOnly mode; any other mode is refused before
   // the file is touched.
   if (mode != AccessMode::ReadOnly) refuseWhenReadOnly();
   auto& hook = tempDiskSpaceManager->getReclaimOnAllocate();
   if (implementation == SingleFileStorageProviderConfig::Implementation::Psync)
      return openExplicitIoStorageResource(mode, skipValidation, identifierOf(path), hook);
   return openFileStorageResource<MmapStorageResource>(identifierOf(path), mode, skipValidation, hook);
}

std::shared_ptr<StorageResource> SingleFileStorageProvider::create(bool failIfExists, bool encrypted,
   uint16_t fileVersion, const CanonicalStoragePath& path, const ClusterLockHandle&) const {
   refuseWhenReadOnly();
   auto& hook = tempDiskSpaceManager->getReclaimOnAllocate();
   // The two factories take the version and the failIfExists flag in different orders. Integers
   // and booleans convert implicitly, so a swap could compile unnoticed.
   if (implementation == SingleFileStorageProviderConfig::Implementation::Psync)
      return createExplicitIoStorageResource(identifierOf(path), failIfExists ? 1 : 0, fileVersion, encrypted, hook);
   return createFileStorageResource<MmapStorageResource>(identifierOf(path), fileVersion, failIfExists, encrypted,
      hook);
}

// The pointer must not be null. It is closed but not reset, so the caller still holds the closed
// resource.
void SingleFileStorageProvider::relinquish(std::shared_ptr<StorageResource>& resource) const { resource->close(); }

void SingleFileStorageProvider::checkAccess(AccessMode mode, const CanonicalStoragePath& path) const {
   try {
      osdep::checkOpenable(osdep::toPath(path.path), mode);
   } catch (const std::system_error& e) {
      // Both EACCES and EPERM count as a missing permission. Other errors, such as ENOENT for a
      // missing file, take their state from the code below.
      if (e.code() == std::errc::permission_denied || e.code() == std::errc::operation_not_permitted)
         throw RuntimeException(makeSqlstate("42501"),
            LocalizedString(modulePath, "The database file \"{0}\" cannot be opened in `{1}` mode: {2}", path.path,
               accessModeName(mode), std::string(e.what())));
      RuntimeException::throwFromSystemError(internal::toSqlstate(e.code(), makeSqlstate("58030")),
         LocalizedString(modulePath, "The database file \"{0}\" could not be opened: {1}", path.path,
            std::string(e.what())),
         e);
   }
}

}
