// Helpers of leaf operators for the IUs they define: dropping unread ones and pairing them up
// between equivalent leaves.
#pragma once

#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"

#include <memory>

namespace norda::algebra {

// Destroys the IU when nothing reads it.
inline void dropUnusedIU(std::unique_ptr<IU>& iu) {
   if (iu && !iu->hasUsers()) iu.reset();
}

// Both present: mapped; both absent: nothing; otherwise false, for leaves that differ.
inline bool mapIUPair(const std::unique_ptr<IU>& own, const std::unique_ptr<IU>& other, IUMapping& mapping) {
   if (!own != !other) return false;
   if (own) mapping.set(own.get(), other.get());
   return true;
}

}
