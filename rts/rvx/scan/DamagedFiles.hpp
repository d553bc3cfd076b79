// Extract files a read found damaged (a page of their mapping could not be read). Until the file
// under the path changes, the next statement gets the same error at once instead of mapping the
// file and faulting again.
#pragma once

#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/scan/FileIdentity.hpp"

#include <optional>
#include <string>

namespace norda::rvx {

struct DamagedFiles {
   // Records the error for the file as it is now under the path; nothing when it cannot be examined.
   static void mark(const std::string& path, const RuntimeException& error);
   // Throws the error recorded for the path when the file is still the one it was recorded for;
   // forgets the record of a file that changed or is gone.
   static void check(const std::string& path, const std::optional<FileIdentity>& identity);
};

}
