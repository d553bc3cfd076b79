// Where temporary databases get their storage: the transient storage provider behind the provider registry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace norda {

class StorageResource;

// The storage provider registry lies above the run time and implements this.
class TemporaryDatabaseStorage {
   public:
   virtual ~TemporaryDatabaseStorage() = default;

   // Creates a new storage resource for a new database of the file-format version at the
   // canonical path of the name in the transient storage provider (open mode 0, no flags, no
   // cluster-lock handle). Provider errors are norda::RuntimeException.
   virtual std::shared_ptr<StorageResource> createTemporaryResource(const std::string& name, uint16_t version) = 0;
};

}
