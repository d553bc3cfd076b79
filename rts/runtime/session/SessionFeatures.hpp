// The experimental features that gate parts of the session: log introspection and role management.
#pragma once

#include "infra/util/ExperimentalFeature.hpp"

namespace norda {

extern ExperimentalFeature introspectionFunctions;  // experimental_norda_introspection_functions
extern ExperimentalFeature authorizationSupport;    // experimental_authorization_support

}
