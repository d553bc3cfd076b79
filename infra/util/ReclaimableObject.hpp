// Objects that hold memory they can give back when the process runs short, and the interface of their manager.
#pragma once

#include <atomic>
#include <cstdint>

namespace norda {

class LimitingTracker;

// Registered with the root tracker's manager while it holds memory it could give back. Both
// operations run on the reclaimer thread and must not throw.
class ReclaimableObject {
   public:
   ReclaimableObject() = default;
   ReclaimableObject(const ReclaimableObject&) = delete;
   ReclaimableObject& operator=(const ReclaimableObject&) = delete;
   virtual ~ReclaimableObject() = default;

   // Bytes the object could give back now.
   virtual uint64_t reclaimableBytes() noexcept = 0;
   // Gives back up to maxBytes and returns the bytes freed. The manager uncharges them from the
   // root tracker; the object does not.
   virtual uint64_t reclaim(uint64_t maxBytes) noexcept = 0;

   // Bits 0 to 62 count the reclamations in progress, bit 63 marks an object being unregistered.
   std::atomic<uint64_t> pin{0};
   static constexpr uint64_t unregisteringBit = uint64_t{1} << 63;
};

// What a tracker needs of the manager it owns.
class ReclamationManagerBase {
   public:
   virtual ~ReclamationManagerBase() = default;
   virtual void registerObject(ReclaimableObject& object) = 0;
   // Waits until no reclamation on the object is in progress; afterwards it is never asked again.
   virtual void unregisterObject(ReclaimableObject& object) = 0;
   // True while a reclamation pass runs.
   virtual bool isReclaiming() = 0;
   // Called by the tracker after every charge with its new current value; may block above the
   // hard threshold.
   virtual void checkForReclamation(uint64_t currentBytes) = 0;
   // Starts watching the tracker (the owner, which outlives the manager) on a thread of its own.
   virtual void start(LimitingTracker& tracker) = 0;
};

}
