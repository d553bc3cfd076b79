// Registering, unregistering and resolving owned databases in the shared database file.
#include "distributed/SharedFileDatabaseDirectory.hpp"

#include "distributed/SharedClusterFile.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/cluster/DatabaseId.hpp"

#include <functional>
#include <map>
#include <string_view>
#include <system_error>

namespace norda::distributed {

namespace {

constexpr const char* modulePath = "norda/rts/cluster/DatabaseDirectory";

using Mapping = std::map<std::string, StorageIdentifier>;

// A repeated key keeps its first line. A line without its three pieces is refused rather than
// dropped: the next rewrite would lose the database it stood for.
Mapping parseMapping(std::string_view text) {
   Mapping mapping;
   for (std::string_view line : splitSharedFileLines(text)) {
      auto pieces = splitSharedFileFields(line, false);
      if (pieces.size() < 3)
         throw RuntimeException(makeSqlstate("58000"), LocalizedString(modulePath, "The shared database file holds a malformed line: {0}", line));
      mapping.emplace(std::string(pieces[0]), StorageIdentifier{std::string(pieces[2]), std::string(pieces[1])});
   }
   return mapping;
}

std::string serializeMapping(const Mapping& mapping) {
   std::string out;
   for (const auto& [key, storage] : mapping) {
      for (std::string_view value : {std::string_view(key), std::string_view(storage.providerName), std::string_view(storage.path)})
         checkSharedFileValue(value);
      out += key + "|" + storage.providerName + "|" + storage.path + "\n";
   }
   return out;
}

RuntimeException directoryError(const char* message) {
   return RuntimeException(makeSqlstate("58000"), LocalizedString(modulePath, message));
}

// Runs the operation on the file's mapping. A file error (the 30 s wait for the file included) is
// logged with the identifier and reported with the operation's message and the error's state; the
// directory's own refusals pass as they are.
void withMapping(const boost::filesystem::path& path, const DatabaseId& id, const char* failureMessage,
   const std::function<bool(Mapping&)>& operation) {
   try {
      SharedClusterFile file(path);
      Mapping mapping = parseMapping(file.readAll());
      if (operation(mapping)) file.rewrite(serializeMapping(mapping));
   } catch (const std::system_error& error) {
      {
         // The system error goes under "exception": "error" holds the state already.
         logging::Log log = RuntimeException::logEx(makeSqlstate("58000"), LocalizedString(modulePath, failureMessage), &error);
         if (log.active) {
            log.writer().objectEntry("id");
            id.writeTo(log);
         }
      }
      throw RuntimeException(internal::toSqlstate(error.code(), makeSqlstate("58000")), LocalizedString(modulePath, failureMessage));
   }
}

}

SharedFileDatabaseDirectory::SharedFileDatabaseDirectory(const SharedFileDatabaseDirectoryConfig& config)
   : DatabaseDirectory(config.defaultOwnedDatabaseStorageProvider), filePath(config.dirFilePath) {}

void SharedFileDatabaseDirectory::registerDatabase(const DatabaseId& id, StorageIdentifier storage) {
   withMapping(filePath, id, "Norda was unable to register the database in the DatabaseDirectory.", [&](Mapping& mapping) {
      if (!mapping.emplace(id.toString(), std::move(storage)).second)
         throw directoryError("Tried to register a database that is already in the directory");
      return true;
   });
}

void SharedFileDatabaseDirectory::unregisterDatabase(const DatabaseId& id) {
   withMapping(filePath, id, "Norda was unable to unregister the database in the DatabaseDirectory.", [&](Mapping& mapping) {
      if (mapping.erase(id.toString()) == 0) throw directoryError("Tried to unregister a database that is not in the directory");
      return true;
   });
}

StorageIdentifier SharedFileDatabaseDirectory::resolveOwnedDatabase(const DatabaseId& id) {
   StorageIdentifier storage;
   withMapping(filePath, id, "Norda was unable to resolve the database in the DatabaseDirectory.", [&](Mapping& mapping) {
      auto found = mapping.find(id.toString());
      if (found != mapping.end()) storage = found->second;
      return false;
   });
   return storage;
}

}
