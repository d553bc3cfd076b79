// Construction and destruction of information units.
#include "cts/algebra/IU.hpp"

#include "cts/algebra/IURef.hpp"

namespace norda::algebra {

// Copies share one distribution holder but start without users; destruction unlinks the head
// reference until the list is empty.
IU::IU(Type type) : type(type), shared(std::make_shared<IUSharedPart>()) {}

IU::IU(const IU& other) : type(other.type), shared(other.shared) {}

IU::~IU() {
   while (firstUser) firstUser->setIU(nullptr);
}

}
