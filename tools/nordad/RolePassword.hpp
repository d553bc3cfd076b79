// The process-wide password_encryption setting: the method by which start-up stores the initial
// user's password.
#pragma once

#include "infra/util/PasswordEncryption.hpp"

namespace norda {

template <class T>
class Setting;

extern Setting<PasswordEncryption> passwordEncryption; // password_encryption

}
