// The context in which generated code consumes the tuples of a pipeline: what producers of IU values derive from.
#pragma once

namespace norda::codegen {

class ConsumerContext {
   public:
   // The producer of one IU's value in generated code. Its owner (a translator) creates and deletes it;
   // maps that find it only point at it.
   class IUAccess {
      public:
      IUAccess() = default;
      IUAccess(const IUAccess&) = delete;
      IUAccess& operator=(const IUAccess&) = delete;
      virtual ~IUAccess();
   };
};

}
