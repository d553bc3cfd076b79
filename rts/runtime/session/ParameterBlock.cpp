// The zero-filled, 16-byte aligned storage of a parameter block.
#include "rts/runtime/session/ParameterBlock.hpp"

namespace norda {

ParameterBlock::ParameterBlock(size_t size) : words(std::make_unique<Word[]>((size + sizeof(Word) - 1) / sizeof(Word))), byteSize(size) {}

}
