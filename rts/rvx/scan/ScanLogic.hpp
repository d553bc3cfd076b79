// The choice, once per scanned column, of how the extract scan reads it: the access kind and the
// kernel member that turn the column's stored form into values of the SQL type the query expects.
#pragma once

#include "rts/rvx/scan/ColumnFormat.hpp"

namespace norda::rvx {

class Column;

struct ScanLogic {
   // The format of column read as target. 42804 for a stored type the target's family does not take
   // ("incompatible") or a combination no member reads ("cannot be read"); 0A000 for a slow format
   // while rvx_abort_if_slow is on. The settings are read at every call.
   static ColumnFormat selectColumnFormat(const Column& column, Type target);
   // Before a scan starts: a format that reads the heap in place needs it still memory-resident
   // (XX000 otherwise).
   static void checkColumn(const ColumnFormat& format, const Column& column);
};

}
