// The keyed object storage of one database over its storage resource; bound to its main storage resource.
#pragma once

#include <memory>

namespace norda {

class GlobalInfrastructure;
class LimitingTracker;
class StorageResource;

class ObjectStore {
   public:
   // The tracker accounts buffers read from resources.
   explicit ObjectStore(LimitingTracker& tracker) : tracker(tracker) {}
   ObjectStore(const ObjectStore&) = delete;
   ObjectStore& operator=(const ObjectStore&) = delete;

   // Binds the resource as the main resource, releasing one bound before.
   void open(std::shared_ptr<StorageResource> resource) { mainResource = std::move(resource); }
   // Ends the use of the main resource and hands it to the caller; empty when none was bound.
   std::shared_ptr<StorageResource> close() { return std::move(mainResource); }
   bool isBound() const { return mainResource != nullptr; }
   // Null when none is bound.
   StorageResource* getStorageResource() const { return mainResource.get(); }

   // The process's global infrastructure; norda::RuntimeException (XX000) when none exists.
   GlobalInfrastructure& getGlobals() const;

   private:
   LimitingTracker& tracker;
   std::shared_ptr<StorageResource> mainResource;
};

}
