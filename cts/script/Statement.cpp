// The statements of a compiled script.
#include "cts/script/Statement.hpp"

namespace norda::script {

Statement::~Statement() = default;

}
