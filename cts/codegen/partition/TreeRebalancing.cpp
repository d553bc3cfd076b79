// The inline red-black upkeep of the tree index: one downward pass per insertion (colour flips and rotations
// on the way, through a false root) and per deletion (a red node pushed down ahead of the search), without
// parent pointers or a path stack.
#include "cts/codegen/partition/TreeRebalancing.hpp"

#include "cts/codegen/proxy/TreeIndexProxy.hpp"
#include "cts/codegen/partition/IndexLogic.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

// Emits insertion into and deletion from a red-black tree as a single walk from the root to a
// leaf, repairing colours on the way so that nothing has to be carried back up. Both passes hang
// the tree under a false root on the stack, so that a rotation at the real root needs no case of
// its own, and both end in finishTree, which writes the possibly changed root back and blackens
// it. The walk's state lives in stack slots that the emitted blocks load and store. The Nodes
// class wraps these accesses, and the rotations return the new top of a subtree, which the caller
// must link to the parent.
const ir::Type i32(ir::Type::Int32), i64(ir::Type::Int64), pointer = ir::Type(ir::Type::Int8).pointerTo();

// Byte offsets in the run-time structures (norda::TreeIndexLayout checks the sizes they follow from): the
// index's count, root and free list, a node's tuple id, children and colour.
constexpr int64_t entryCountOffset = 0, rootOffset = 8, nextFreeOffset = 24;
// A node is four words, 32 bytes: the tuple id at 0, link[0] at 8, link[1] at 16 and the colour at
// 24.
constexpr int64_t dataOffset = 0, linkOffset = 8, colorOffset = 24, nodeWords = 4;

// The loads and stores of nodes and stack slots at the insertion point.
class Nodes {
   public:
   explicit Nodes(CodeGen& codegen) : codegen(codegen), builder(codegen.getIRBuilder()) {}

   ir::IRValue at(ir::IRValue base, ir::IRValue offset) {
      const ir::IRValue offsets[] = {offset};
      return builder.gep(ir::Type::Int8, base, offsets);
   }
   // Offset 0 yields the base itself, without an address instruction.
   ir::IRValue at(ir::IRValue base, int64_t offset) { return offset ? at(base, builder.constInt64(offset)) : base; }
   // The address of node.link[dir], dir an int32 value.
   ir::IRValue linkAddress(ir::IRValue node, ir::IRValue dir) {
      // dir must be 0 or 1: 0 gives byte 8 and 1 gives byte 16, while 2 would already address the
      // colour word.
      ir::IRValue offset = builder.add(builder.shl(builder.zext(dir, ir::Type::Int64), builder.constInt64(3)), builder.constInt64(linkOffset));
      return at(node, offset);
   }
   ir::IRValue link(ir::IRValue node, ir::IRValue dir) { return builder.load(pointer, linkAddress(node, dir), {}, "link"); }
   ir::IRValue link(ir::IRValue node, int32_t dir) { return link(node, builder.constInt32(dir)); }
   void setLink(ir::IRValue node, ir::IRValue dir, ir::IRValue child) { builder.store(pointer, linkAddress(node, dir), child, {}); }
   void setLink(ir::IRValue node, int32_t dir, ir::IRValue child) { setLink(node, builder.constInt32(dir), child); }
   // The whole colour word: 1 red, 0 black.
   void setColor(ir::IRValue node, int64_t red) { builder.store(i64, at(node, colorOffset), builder.constInt64(red), {}); }
   // Emits a branch and moves the insertion point to a new block, so a block id taken before this
   // call no longer names the current block.
   ir::IRValue isRed(ir::IRValue node) { return generateIsRed(codegen, {&codegen, node}).value; }
   ir::IRValue other(ir::IRValue dir) { return builder.bitXor(dir, builder.constInt32(1)); }
   // A comparison's outcome as a direction.
   ir::IRValue direction(ir::IRValue condition) { return builder.zext(condition, ir::Type::Int32); }

   ir::IRValue slot(const ir::Type& type, const char* name) { return codegen.createAlloca(type, name, 8).value; }
   ir::IRValue get(ir::IRValue slot) { return builder.load(pointer, slot, {}, "node"); }
   ir::IRValue getDir(ir::IRValue slot) { return builder.load(i32, slot, {}, "dir"); }
   void put(ir::IRValue slot, ir::IRValue value) { builder.store(pointer, slot, value, {}); }
   void putDir(ir::IRValue slot, ir::IRValue value) { builder.store(i32, slot, value, {}); }
   void putDir(ir::IRValue slot, int32_t value) { putDir(slot, builder.constInt32(value)); }

   // The false root: a whole node on the stack, black, nothing before it and the tree after it.
   ir::IRValue falseRoot(ir::IRValue tree) {
      // The tuple id word stays unset, since neither pass compares its key with the false root.
      // The null link[0] matters to the deletion: it makes the real root appear to have no
      // sibling.
      ir::IRValue head = codegen.createArrayAlloca(i64, nodeWords, "head", 8).value;
      setColor(head, 0);
      setLink(head, 0, builder.constPtr(nullptr));
      setLink(head, 1, tree);
      return head;
   }

   // Runs then in a block of its own when condition holds; the insertion point is after it.
   template <class Then>
   void when(ir::IRValue condition, Then&& then) {
      ir::IRFunction function = builder.currentFunction();
      ir::BlockId taken = values::BasicBlock::inFunction(codegen, "then", function).getId(), after = values::BasicBlock::inFunction(codegen, "endIf", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, condition}), taken, after);
      codegen.setInsertBlock(taken);
      then();
      // The body may have opened blocks of its own, so this branch leaves from wherever it ended,
      // not necessarily from the taken block.
      codegen.br(after);
      codegen.setInsertBlock(after);
   }

   // The tree's "root" becomes the false root's link[1] when that changed, and black when it is red.
   void finishTree(ir::IRValue index, ir::IRValue head) {
      // During a pass the index still names the old root while rotations may have put another node
      // under the false root. Until this code has run, the index's root may point into the middle
      // of the tree.
      ir::IRValue rootAddress = at(index, rootOffset);
      ir::IRValue top = link(head, 1);
      when(builder.neq(builder.load(pointer, rootAddress, {}, "root"), top), [&] { builder.store(pointer, rootAddress, top, {}); });
      // Loaded again because the store above happens on one path only. The root may be null after
      // the last entry was deleted; isRed answers false for null, so no colour is written then.
      ir::IRValue root = builder.load(pointer, rootAddress, {}, "root");
      when(isRed(root), [&] { setColor(root, 0); });
   }

   CodeGen& codegen;
   ir::IRCodegen& builder;
};

// The slots of the insertion's pass.
struct InsertionPass {
   // head is the address of the false root itself, the others are slots. q is the current node, p
   // its parent, g its grandparent and t the node above g; dir is the side taken from p to q, and
   // last the side taken from g to p.
   ir::IRValue head, t, g, p, q, dir, last;
};

// Two reds in a row, q below p: g, which hangs under t, is rotated towards the side away from last. A red p
// has a grandparent in a valid tree; the test of g keeps a damaged one (a red root read back) from a null
// rotation, where blackening the root at the end repairs the violation.
void repairRedViolation(Nodes& nodes, const InsertionPass& pass) {
   ir::IRCodegen& builder = nodes.builder;
   ir::IRValue q = nodes.get(pass.q), p = nodes.get(pass.p);
   // Both tests are emitted unconditionally and accept null, as p is null while q is the root.
   ir::IRValue bothRed = builder.bitAnd(nodes.isRed(q), nodes.isRed(p));
   nodes.when(bothRed, [&] {
      ir::IRValue g = nodes.get(pass.g);
      nodes.when(builder.isNotZero(g), [&] {
         ir::IRFunction function = builder.currentFunction();
         ir::IRValue t = nodes.get(pass.t), last = nodes.getDir(pass.last);
         // The side of t on which g hangs, taken before the rotation, because the new top must be
         // linked in that same place.
         ir::IRValue dir2 = nodes.direction(builder.eq(nodes.link(t, 1), g));
         ir::IRValue away = nodes.other(last);
         ir::BlockId single = values::BasicBlock::inFunction(nodes.codegen, "singleRotation", function).getId(), twice = values::BasicBlock::inFunction(nodes.codegen, "doubleRotation", function).getId();
         ir::BlockId rotated = values::BasicBlock::inFunction(nodes.codegen, "rotated", function).getId();
         // If q lies on the same side of p as p does of g, one rotation lifts p. Otherwise q lies
         // between p and g in key order and must itself rise. With g = 1, p = 3 and q = 2, last is
         // 1 but q is p's left child, so the double rotation makes 2 the top, with 1 and 3 below
         // it.
         nodes.codegen.condBr(values::UInt1(values::RawValue{&nodes.codegen, builder.eq(q, nodes.link(p, last))}), single, twice);
         nodes.codegen.setInsertBlock(single);
         nodes.setLink(t, dir2, generateSingleRotation(nodes.codegen, {&nodes.codegen, g}, {&nodes.codegen, away}).value);
         nodes.codegen.br(rotated);
         nodes.codegen.setInsertBlock(twice);
         nodes.setLink(t, dir2, generateDoubleRotation(nodes.codegen, {&nodes.codegen, g}, {&nodes.codegen, away}).value);
         nodes.codegen.br(rotated);
         nodes.codegen.setInsertBlock(rotated);
      });
   });
}

}

// A null child counts as black, so the colour is loaded only behind the null test. The result is a
// phi in a fresh block, which becomes the insertion point for whatever the caller emits next.
values::RawValue generateIsRed(CodeGen& codegen, values::RawValue node) {
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId present = values::BasicBlock::inFunction(codegen, "nodePresent", function).getId(), tested = values::BasicBlock::inFunction(codegen, "redTested", function).getId();
   // The block that branches past the load; the phi needs it as the predecessor for the null case.
   ir::BlockId from = codegen.getCurrentBlock();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(node.value)}), tested, present);
   codegen.setInsertBlock(present);
   ir::IRValue red = builder.trunc(builder.load(i64, Nodes(codegen).at(node.value, colorOffset), {}, "color"), ir::Type::Int1);
   codegen.br(tested);
   codegen.setInsertBlock(tested);
   ir::IRValue result = codegen.createPhi(ir::Type(ir::Type::Int1), 2, "isRed").value;
   codegen.setPhiIncoming({&codegen, result}, 0, {&codegen, builder.constInt1(false)}, from);
   codegen.setPhiIncoming({&codegen, result}, 1, {&codegen, red}, present);
   return {&codegen, result};
}

// Turns the subtree towards dir: the child on the opposite side rises and root becomes its child
// on side dir. With dir 0, root 1, right child 2 and its right child 3, node 2 ends on top of 1
// and 3. The opposite child must not be null, as its links are read. The risen node turns black
// and the old root red. The caller must store the returned node in the parent's link, which still
// points at the old root.
values::RawValue generateSingleRotation(CodeGen& codegen, values::RawValue root, values::RawValue dir) {
   Nodes nodes(codegen);
   ir::IRValue o = nodes.other(dir.value);
   ir::IRValue save = nodes.link(root.value, o);
   // The inner subtree changes sides before its link is overwritten; its keys lie between the two
   // nodes, so the order is kept.
   nodes.setLink(root.value, o, nodes.link(save, dir.value));
   nodes.setLink(save, dir.value, root.value);
   nodes.setColor(root.value, 1);
   nodes.setColor(save, 0);
   return {&codegen, save};
}

// Lifts the inner grandchild in two steps. With dir 0, root 1, right child 3 and its left child 2,
// the first rotation turns 3 to the right and puts 2 above it, and the second turns 1 to the left,
// leaving 2 on top of 1 and 3. The top ends black and both its children red. The opposite child
// and its child on side dir must both be present.
values::RawValue generateDoubleRotation(CodeGen& codegen, values::RawValue root, values::RawValue dir) {
   Nodes nodes(codegen);
   values::RawValue o{&codegen, nodes.other(dir.value)};
   values::RawValue child{&codegen, nodes.link(root.value, o.value)};
   nodes.setLink(root.value, o.value, generateSingleRotation(codegen, child, o).value);
   return generateSingleRotation(codegen, root, dir);
}

// Yields true when a node was added and false when the comparator met an equal entry. Going down,
// each black node with two red children is recoloured, so that when the leaf place is reached one
// last repair around the new node is enough.
values::RawValue generateTreeInsertion(CodeGen& codegen, values::RawValue index, const KeyComparator& comparator, values::RawValue tupleId) {
   Nodes nodes(codegen);
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::BlockId start = codegen.getCurrentBlock();
   ir::BlockId returnBB = values::BasicBlock::inFunction(codegen, "returnBB", function).getId(), added = values::BasicBlock::inFunction(codegen, "nodeAdded", function).getId();
   // The result phi is created first, while returnBB is empty, and gets its incoming values where
   // the two outcomes are emitted.
   codegen.setInsertBlockNoLink(returnBB);
   ir::IRValue returnPhi = codegen.createPhi(ir::Type(ir::Type::Int1), 2, "returnPhi").value;
   codegen.setInsertBlockNoLink(start);

   ir::IRValue rootAddress = nodes.at(index.value, rootOffset);
   ir::IRValue root = builder.load(pointer, rootAddress, {}, "root");
   ir::BlockId empty = values::BasicBlock::inFunction(codegen, "emptyTree", function).getId(), search = values::BasicBlock::inFunction(codegen, "insertionPass", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(root)}), empty, search);
   codegen.setInsertBlock(empty);
   {
      // An empty tree needs no pass: the new node becomes the root. This path does not reach
      // finishTree, so it stores the root and makes it black itself.
      ir::IRValue node = proxy::TreeIndex::CallocNode::call(index, tupleId).value;
      builder.store(pointer, rootAddress, node, {});
      nodes.setColor(node, 0);
      codegen.br(added);
   }

   codegen.setInsertBlock(search);
   InsertionPass pass{{}, nodes.slot(pointer, "t"), nodes.slot(pointer, "g"), nodes.slot(pointer, "p"), nodes.slot(pointer, "q"),
                      nodes.slot(i32, "dir"), nodes.slot(i32, "last")};
   pass.head = nodes.falseRoot(root);
   nodes.putDir(pass.dir, 0);
   nodes.putDir(pass.last, 0);
   // t starts at the false root, so that a rotation around the real root has a parent to link its
   // result to.
   nodes.put(pass.t, pass.head);
   nodes.put(pass.g, builder.constPtr(nullptr));
   nodes.put(pass.p, builder.constPtr(nullptr));
   nodes.put(pass.q, root);
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, {}, function).getId(), leaf = values::BasicBlock::inFunction(codegen, {}, function).getId(), inner = values::BasicBlock::inFunction(codegen, {}, function).getId();
   ir::BlockId linked = values::BasicBlock::inFunction(codegen, {}, function).getId();
   codegen.br(loop);
   codegen.setInsertBlock(loop);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(nodes.get(pass.q))}), leaf, inner);

   // The place of the new entry: the tree is valid here, so it is stored first, and an allocation that fails
   // leaves a sound tree behind.
   codegen.setInsertBlock(leaf);
   nodes.finishTree(index.value, pass.head);
   {
      ir::IRValue node = proxy::TreeIndex::CallocNode::call(index, tupleId).value;
      nodes.put(pass.q, node);
      // p is not null here: the root was present, so at least one inner step has run and set p and
      // dir.
      nodes.setLink(nodes.get(pass.p), nodes.getDir(pass.dir), node);
      repairRedViolation(nodes, pass);
      codegen.br(linked);
   }

   codegen.setInsertBlock(inner);
   {
      ir::IRValue q = nodes.get(pass.q);
      ir::IRValue left = nodes.link(q, 0), right = nodes.link(q, 1);
      // A black node with two red children swaps colours with them. Each path through it still
      // counts one black node, but q is now red and may clash with a red p, which is why the
      // repair follows at once. A root turned red here is blackened at the end.
      nodes.when(builder.bitAnd(nodes.isRed(left), nodes.isRed(right)), [&] {
         nodes.setColor(q, 1);
         nodes.setColor(left, 0);
         nodes.setColor(right, 0);
      });
      repairRedViolation(nodes, pass);
      // last must take the old direction before the comparison overwrites dir; in the next step it
      // is the side from g to p.
      nodes.putDir(pass.last, nodes.getDir(pass.dir));
      auto [less, equal, greater] = comparator.compare(codegen, {&codegen, builder.load(i64, q, {}, "row")}, true);
      ir::BlockId cont = values::BasicBlock::inFunction(codegen, "cont", function).getId();
      codegen.setInsertBlockNoLink(equal);
      // Nothing is inserted, yet the way down may already have recoloured or rotated nodes, so the
      // root has to be written back here too.
      nodes.finishTree(index.value, pass.head);
      // Asks for the current block because finishTree has opened new ones; the equal block is no
      // longer the phi's predecessor.
      codegen.setPhiIncoming({&codegen, returnPhi}, 0, {&codegen, builder.constInt1(false)}, codegen.getCurrentBlock());
      codegen.br(returnBB);
      codegen.setInsertBlockNoLink(less);
      nodes.putDir(pass.dir, 0);
      codegen.br(cont);
      codegen.setInsertBlockNoLink(greater);
      nodes.putDir(pass.dir, 1);
      codegen.br(cont);
      codegen.setInsertBlock(cont);
      ir::IRValue g = nodes.get(pass.g);
      // t follows g only once there is one. In the first two steps g is null and t stays at the
      // false root, so in the third step, when g is the real root, it can be rotated under t. From
      // then on t moves down with the others.
      nodes.put(pass.t, builder.select(builder.isZero(g), nodes.get(pass.t), g));
      nodes.put(pass.g, nodes.get(pass.p));
      ir::IRValue current = nodes.get(pass.q);
      nodes.put(pass.p, current);
      nodes.put(pass.q, nodes.link(current, nodes.getDir(pass.dir)));
      codegen.br(loop);
   }

   codegen.setInsertBlock(linked);
   // Needed a second time, since the repair after linking may have rotated a new node to the top
   // or left the root red.
   nodes.finishTree(index.value, pass.head);
   codegen.br(added);
   codegen.setInsertBlock(added);
   codegen.setPhiIncoming({&codegen, returnPhi}, 1, {&codegen, builder.constInt1(true)}, added);
   codegen.br(returnBB);
   codegen.setInsertBlock(returnBB);
   return {&codegen, returnPhi};
}

// Removes the entry equal to the comparator's, or none if it is absent, and reports nothing. The
// search keeps the current node or its next child red wherever it can, so that the node taken out
// at the bottom is red, or is the only one, and no path loses a black node. A tuple id can move to
// another node and nodes are rotated, so a node address held across a deletion need not name the
// same entry afterwards.
void generateTreeDeletion(CodeGen& codegen, values::RawValue index, const KeyComparator& comparator) {
   Nodes nodes(codegen);
   ir::IRCodegen& builder = codegen.getIRBuilder();
   ir::IRFunction function = builder.currentFunction();
   ir::IRValue root = builder.load(pointer, nodes.at(index.value, rootOffset), {}, "root");
   ir::BlockId pass = values::BasicBlock::inFunction(codegen, "deletionPass", function).getId(), done = values::BasicBlock::inFunction(codegen, "deletionDone", function).getId();
   // Past this test the root exists, so the loop takes at least one step and p is set when the
   // search ends.
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(root)}), done, pass);
   codegen.setInsertBlock(pass);

   ir::IRValue q = nodes.slot(pointer, "q"), p = nodes.slot(pointer, "p"), g = nodes.slot(pointer, "g"), f = nodes.slot(pointer, "f");
   ir::IRValue dir = nodes.slot(i32, "dir"), last = nodes.slot(i32, "last");
   ir::IRValue head = nodes.falseRoot(root);
   nodes.put(f, builder.constPtr(nullptr));
   // The pass starts on the false root itself and steps right, so the first node visited is the
   // real root.
   nodes.putDir(dir, 1);
   nodes.put(q, head);
   nodes.put(g, builder.constPtr(nullptr));
   nodes.put(p, builder.constPtr(nullptr));
   ir::BlockId loop = values::BasicBlock::inFunction(codegen, "TreeNavigation", function).getId(), step = values::BasicBlock::inFunction(codegen, {}, function).getId();
   ir::BlockId searched = values::BasicBlock::inFunction(codegen, {}, function).getId();
   codegen.br(loop);
   codegen.setInsertBlock(loop);
   ir::IRValue current = nodes.get(q), d = nodes.getDir(dir);
   ir::IRValue next = nodes.link(current, d);
   codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(next)}), searched, step);

   codegen.setInsertBlock(step);
   {
      // The four slots shift down one level, and the order matters: g takes the old p before p is
      // overwritten.
      nodes.putDir(last, d);
      nodes.put(g, nodes.get(p));
      nodes.put(p, current);
      nodes.put(q, next);
      auto [less, equal, greater] = comparator.compare(codegen, {&codegen, builder.load(i64, next, {}, "row")}, true);
      ir::BlockId cont = values::BasicBlock::inFunction(codegen, "cont", function).getId();
      // The found entry's node keeps its place; the search goes on to its in-order predecessor.
      codegen.setInsertBlockNoLink(equal);
      nodes.put(f, next);
      // Goes on as if the entry were less, into the left subtree. All entries there compare lower,
      // so the steps after it turn right and end at the predecessor. Without a left child, the
      // found node is itself the last node.
      codegen.br(less);
      codegen.setInsertBlockNoLink(less);
      nodes.putDir(dir, 0);
      codegen.br(cont);
      codegen.setInsertBlockNoLink(greater);
      nodes.putDir(dir, 1);
      codegen.br(cont);
      codegen.setInsertBlock(cont);
   }
   {
      // A red node pushed down: unless q or its child on the way is red already.
      ir::IRValue qv = nodes.get(q), dv = nodes.getDir(dir), lastv = nodes.getDir(last);
      ir::IRValue o = nodes.other(dv), lo = nodes.other(lastv);
      ir::BlockId pushChild = values::BasicBlock::inFunction(codegen, {}, function).getId(), push = values::BasicBlock::inFunction(codegen, {}, function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, nodes.isRed(qv)}), loop, pushChild);
      codegen.setInsertBlock(pushChild);
      codegen.condBr(values::UInt1(values::RawValue{&codegen, nodes.isRed(nodes.link(qv, dv))}), loop, push);
      codegen.setInsertBlock(push);
      ir::BlockId rotate = values::BasicBlock::inFunction(codegen, "rotateDown", function).getId(), sibling = values::BasicBlock::inFunction(codegen, "sibling", function).getId();
      // From here q and its child on the way are both black. If the other child is red, rotating q
      // towards dir makes q red and that child black. With q = 10, dir 1 and a red left child 5,
      // node 5 rises and 10 becomes its red right child.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, nodes.isRed(nodes.link(qv, o))}), rotate, sibling);
      codegen.setInsertBlock(rotate);
      {
         ir::IRValue r = generateSingleRotation(codegen, {&codegen, qv}, {&codegen, dv}).value;
         nodes.setLink(nodes.get(p), lastv, r);
         // The risen node is now q's parent. The next step copies p into g, which must be the true
         // parent of the node that then becomes p.
         nodes.put(p, r);
         codegen.br(loop);
      }
      codegen.setInsertBlock(sibling);
      ir::IRValue pv = nodes.get(p);
      ir::IRValue s = nodes.link(pv, lo);
      ir::BlockId present = values::BasicBlock::inFunction(codegen, "siblingPresent", function).getId();
      // When q is the real root, p is the false root and its link[0] is null, so the code returns
      // to the loop here. This also keeps the rebalancing below from using g while it is still
      // null.
      codegen.condBr(values::UInt1(values::RawValue{&codegen, builder.isZero(s)}), loop, present);
      codegen.setInsertBlock(present);
      // The child of s on the side of last lies between p and s in key order, so lifting it takes
      // the double rotation.
      ir::IRValue outerRed = nodes.isRed(nodes.link(s, lastv));
      ir::IRValue anyRed = builder.bitOr(nodes.isRed(nodes.link(s, lo)), outerRed);
      ir::BlockId recolor = values::BasicBlock::inFunction(codegen, "recolor", function).getId(), rebalance = values::BasicBlock::inFunction(codegen, "rebalance", function).getId();
      codegen.condBr(values::UInt1(values::RawValue{&codegen, anyRed}), rebalance, recolor);
      codegen.setInsertBlock(recolor);
      // p is red at this point, or is the real root. Below a red p, its black moves up from q and
      // s: each path had one black node among p and its child and has one afterwards. Below a
      // black root all paths become shorter by one alike.
      nodes.setColor(pv, 0);
      nodes.setColor(s, 1);
      nodes.setColor(qv, 1);
      codegen.br(loop);
      codegen.setInsertBlock(rebalance);
      {
         ir::IRValue gv = nodes.get(g);
         // Taken before the rotation, while g still links to p; the new top goes into the same
         // link.
         ir::IRValue dir2 = nodes.direction(builder.eq(nodes.link(gv, 1), pv));
         ir::BlockId twice = values::BasicBlock::inFunction(codegen, "doubleRotation", function).getId(), single = values::BasicBlock::inFunction(codegen, "singleRotation", function).getId();
         ir::BlockId rotated = values::BasicBlock::inFunction(codegen, "rotated", function).getId();
         codegen.condBr(values::UInt1(values::RawValue{&codegen, outerRed}), twice, single);
         codegen.setInsertBlock(twice);
         // p sinks towards q, so it stays q's parent and the slot p remains right. With p = 10, q
         // = 5, s = 20 and a red 15 left of 20, node 15 becomes the top over 10 and 20, and 5
         // stays below 10.
         nodes.setLink(gv, dir2, generateDoubleRotation(codegen, {&codegen, pv}, {&codegen, lastv}).value);
         codegen.br(rotated);
         // Without a red child on the side of last, the one on the other side is red.
         codegen.setInsertBlock(single);
         nodes.setLink(gv, dir2, generateSingleRotation(codegen, {&codegen, pv}, {&codegen, lastv}).value);
         codegen.br(rotated);
         codegen.setInsertBlock(rotated);
         ir::IRValue top = nodes.link(gv, dir2);
         // The rotations leave the top black and p red. These stores turn that around: the top
         // takes over p's red, its two children become black, and q can be red below p without two
         // reds in a row. If the top is now the root, finishTree blackens it.
         nodes.setColor(qv, 1);
         nodes.setColor(top, 1);
         nodes.setColor(nodes.link(top, 0), 0);
         nodes.setColor(nodes.link(top, 1), 0);
         codegen.br(loop);
      }
   }

   // q, the last node of the search path, has at most one child: the found node takes its tuple id, and q
   // leaves the tree for the free list.
   codegen.setInsertBlock(searched);
   ir::IRValue found = nodes.get(f);
   // When no equal entry was met, the tree has at most been rearranged and stays valid, so only
   // the root is written back.
   nodes.when(builder.isNotZero(found), [&] {
      ir::IRValue qv = nodes.get(q), pv = nodes.get(p);
      // If the found entry had no predecessor below it, found and q are the same node and this
      // copy changes nothing.
      builder.store(i64, nodes.at(found, dataOffset), builder.load(i64, nodes.at(qv, dataOffset), {}, "row"), {});
      ir::IRValue side = nodes.direction(builder.eq(nodes.link(pv, 1), qv));
      // Picks q's right child when the left one is null and the left one otherwise; with both null
      // the result is null and p simply loses q.
      ir::IRValue child = nodes.link(qv, nodes.direction(builder.isZero(nodes.link(qv, 0))));
      nodes.setLink(pv, side, child);
      ir::IRValue freeAddress = nodes.at(index.value, nextFreeOffset), countAddress = nodes.at(index.value, entryCountOffset);
      // The free list is chained through link[0], so this store destroys q's left child pointer
      // and must come after the child was read and linked to p.
      nodes.setLink(qv, 0, builder.load(pointer, freeAddress, {}, "nextFree"));
      builder.store(pointer, freeAddress, qv, {});
      builder.store(i64, countAddress, builder.sub(builder.load(i64, countAddress, {}, "entryCount"), builder.constInt64(1)), {});
   });
   // Also covers the removal of the last entry: the false root's link[1] is then null, and that
   // null is stored as the index's root.
   nodes.finishTree(index.value, head);
   codegen.br(done);
   codegen.setInsertBlock(done);
}

}
