// Construction and destruction of information units.
#include "cts/algebra/IU.hpp"

#include "cts/algebra/IURef.hpp"

#include <atomic>

namespace norda::algebra {

namespace {
uint64_t nextSequence() {
   static std::atomic<uint64_t> counter{0};
   return counter.fetch_add(1, std::memory_order_relaxed);
}
}

IU::IU(Type type) : type(type), shared(std::make_shared<IUSharedPart>()), sequence(nextSequence()) {}

IU::IU(const IU& other) : type(other.type), shared(other.shared), sequence(nextSequence()) {}

IU::~IU() {
   while (firstUser) firstUser->setIU(nullptr);
}

}
