// The compiled form of a user-defined function.
#include "cts/infra/UDFFunctionCode.hpp"

namespace norda {

UDFFunctionCode::~UDFFunctionCode() = default;

}
