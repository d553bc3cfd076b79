// An information unit: one column flowing between plan operators, with the list of expressions reading it.
#pragma once

#include "rts/types/Type.hpp"

#include <cstdint>
#include <memory>

namespace norda {
class ValueDistribution;
}

namespace norda::algebra {

class IURef;

// The part of an IU that copies share: its value distribution, set by cardinality estimates.
struct IUSharedPart {
   std::shared_ptr<const ValueDistribution> distribution;
};

class IU {
   public:
   explicit IU(Type type);
   // Same type and shared part, no users.
   IU(const IU& other);
   IU& operator=(const IU&) = delete;
   // Detaches every reference still reading this IU.
   ~IU();

   const Type& getType() const { return type; }
   void setType(Type newType) { type = newType; }
   IURef* getFirstUser() const { return firstUser; }
   bool hasUsers() const { return firstUser != nullptr; }

   const std::shared_ptr<IUSharedPart>& getSharedPart() const { return shared; }
   void swapSharedPart(IU& other) { shared.swap(other.shared); }
   const std::shared_ptr<const ValueDistribution>& getDistribution() const { return shared->distribution; }
   void setDistribution(std::shared_ptr<const ValueDistribution> distribution) { shared->distribution = std::move(distribution); }

   private:
   friend class IURef;

   Type type;
   mutable IURef* firstUser = nullptr;
   std::shared_ptr<IUSharedPart> shared;
};

}
