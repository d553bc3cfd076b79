// Intra-block reordering: the settings of the unit and the permutation of a block's rows by the
// codes of its columns, fewest distinct values first.
#pragma once

#include "infra/util/Setting.hpp"

namespace norda {

extern Setting<bool> datablockEnableSmall;                     // datablock_enable_small
extern Setting<bool> datablockIntraBlockReorder;               // datablock_intra_block_reorder
extern Setting<bool> logDatablockIntraBlockReorderTimings;     // log_datablock_intra_block_reorder_timings
extern Setting<bool> logDatablockIntraBlockReorderInfo;        // log_datablock_intra_block_reorder_info
extern Setting<unsigned> datablockReorderOffset;               // datablock_reorder_offset

}
