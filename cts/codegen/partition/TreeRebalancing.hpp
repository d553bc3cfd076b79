// The upkeep of a partition's tree index emitted inline: the top-down red-black insertion and deletion over
// the run-time tree's nodes (norda::TreeIndex), built from a red test and the two rotations. The only call
// the emitted code makes is norda::TreeIndex::allocNode.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"

namespace norda::codegen {

class KeyComparator;

// Every generator emits at the insertion point and leaves it after the emitted code. Nodes are pointers to
// norda::TreeIndex::Node, directions int32 values 0 (towards smaller entries) and 1.

// Adds a node holding tupleId where the comparator places it (index: a pointer to the norda::TreeIndex);
// 1-bit true when it was added, false when the comparator found an equal entry, which leaves the tree's
// entries as they were.
values::RawValue generateTreeInsertion(CodeGen& codegen, values::RawValue index, const KeyComparator& comparator, values::RawValue tupleId);
// Takes the entry the comparator finds equal out of the tree and gives its node to the free list; nothing
// when there is none.
void generateTreeDeletion(CodeGen& codegen, values::RawValue index, const KeyComparator& comparator);
// 1-bit: the node is not null and red; never loads through a null node.
values::RawValue generateIsRed(CodeGen& codegen, values::RawValue node);
// Lifts root's child on the other side of dir above root; root turns red, the lifted node black and is the
// subtree's new root.
values::RawValue generateSingleRotation(CodeGen& codegen, values::RawValue root, values::RawValue dir);
values::RawValue generateDoubleRotation(CodeGen& codegen, values::RawValue root, values::RawValue dir);

}
