// Named basic blocks: creation in the function being generated, layout moves and the "notEqual" exit.
#include "cts/codegen/builder/BasicBlock.hpp"

#include "cts/codegen/builder/CodeGen.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen::values {

BasicBlock::BasicBlock(CodeGen& codegen, std::string_view name)
   : codeGen(&codegen), block(codegen.getIRBuilder().createBlock(name, codegen.getIRBuilder().currentFunction())) {}

BasicBlock BasicBlock::inFunction(CodeGen& codegen, std::string_view name, ir::IRFunction function) {
   return BasicBlock(codegen, codegen.getIRBuilder().createBlock(name, function));
}

BasicBlock BasicBlock::current(CodeGen& codegen) {
   return BasicBlock(codegen, codegen.getCurrentBlock());
}

bool BasicBlock::isEmpty() const {
   return codeGen->getIRBuilder().block(block).instructions.empty();
}

void BasicBlock::setName(std::string_view name) {
   ir::IRCodegen& builder = codeGen->getIRBuilder();
   if (builder.keepNames) builder.block(block).name = name;
}

void BasicBlock::moveAfter(BasicBlock other) {
   codeGen->getIRBuilder().moveBlockAfter(block, other.block);
}

uint32_t BasicBlock::functionId() const {
   return static_cast<uint32_t>(codeGen->getIRBuilder().block(block).function);
}

BasicBlock BasicBlock::createNotEqualBlock(CodeGen& codegen) {
   BasicBlock notEqual(codegen, "notEqual");
   codegen.emitInBlock(notEqual.getId(), [&] { codegen.ret(UInt1::constant(codegen, false)); });
   return notEqual;
}

}
