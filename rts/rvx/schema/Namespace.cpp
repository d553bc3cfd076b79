/*
 * Defines the pure virtual destructor, which derived destructors still call.
 */
#include "rts/rvx/schema/Namespace.hpp"

namespace norda::rvx {

Namespace::~Namespace() = default;

}
