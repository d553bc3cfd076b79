// The installed copy of table rows.
#include "rts/database/TableRowCopy.hpp"

#include <atomic>

namespace norda {

namespace {

// Holds the installed row copy in one atomic pointer, which install exchanges and get loads
// without locks.
std::atomic<TableRowCopy*> installed{nullptr};

}

TableRowCopy* TableRowCopy::install(TableRowCopy* copy) noexcept { return installed.exchange(copy); }

TableRowCopy* TableRowCopy::get() noexcept { return installed.load(); }

}
