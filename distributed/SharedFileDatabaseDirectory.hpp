// The owned databases of a cluster in one shared text file: database identifier to storage.
#pragma once

#include "distributed/ClusterConfig.hpp"
#include "rts/cluster/DatabaseDirectory.hpp"

#include <boost/filesystem/path.hpp>

namespace norda::distributed {

// One line per database: its identifier's text form, the provider and the path, separated by
// '|'. Every operation holds the file exclusively; nothing is kept between operations. Every
// failure is logged and reported as norda::RuntimeException 58000.
class SharedFileDatabaseDirectory final : public DatabaseDirectory {
   public:
   // The file is not touched before the first operation.
   explicit SharedFileDatabaseDirectory(const SharedFileDatabaseDirectoryConfig& config);

   // Refuses an identifier that is registered already.
   void registerDatabase(const DatabaseId& id, StorageIdentifier storage) override;
   // Refuses an identifier that is not registered.
   void unregisterDatabase(const DatabaseId& id) override;
   StorageIdentifier resolveOwnedDatabase(const DatabaseId& id) override;

   private:
   const boost::filesystem::path filePath;
};

}
