// A stand-in for the storage of a transient database: a mapped file resource that says it is transient.
#pragma once

#include "rts/database/storage/MmapStorageResource.hpp"

namespace norda::test {

// Closed unless a test creates its file; an object store bound to it keeps no shadow resource.
class TransientResourceStandIn final : public MmapStorageResource {
   public:
   using MmapStorageResource::MmapStorageResource;
   bool isTemporary() const override { return true; }
};

}
