// The unsealed default of redo-log targets.
#include "rts/log/RedoLogTarget.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

namespace {

// Being noreturn lets the two defaults below call it as their whole body, though both must return
// a vector.
[[noreturn]] void throwNotSealed() {
   throw RuntimeException(makeSqlstate("XX000"),
      LocalizedString("rts/log/RedoLog", "the redo log of this database does not seal its runs"));
}

}

// A target that overrides sealsRuns to return true must override this and openRun too; the replay
// calls openRun only after sealsRuns has returned true.
std::vector<std::byte> RedoLogTarget::sealRun(const void*, uint64_t, const void*, uint64_t) { throwNotSealed(); }

std::vector<std::byte> RedoLogTarget::openRun(const void*, uint64_t, const void*, uint64_t) { throwNotSealed(); }

}
