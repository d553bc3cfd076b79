// The text that generated code writes into a debug string stream, collected per worker: the values' texts, the
// separators between them and NULL's text.
#include "rts/runtime/common/DebugStringStream.hpp"

#include "rts/runtime/common/RuntimeFunctions.hpp"

#include <iostream>

namespace norda {

DebugStringStream* DebugStringStream::create() { return new DebugStringStream(); }

void DebugStringStream::destroy(DebugStringStream* stream) noexcept { delete stream; }

void DebugStringStream::print(DebugStringStream* stream) {
   std::cerr << stream->text << std::flush;
   stream->text.clear();
}

char* DebugStringStream::debugOutput(StringAllocator*, void* stream, char* destination, const char* bytes, uint64_t count) {
   std::string& text = static_cast<DebugStringStream*>(stream)->text;
   // The reservation answers a position that only comes back as the destination; the bytes are appended.
   if (!destination && !bytes) return text.data() + text.size();
   text.append(bytes, count);
   return destination + count;
}

void RuntimeFunctions::printSpaceSs(DebugStringStream& stream) { stream.text += ' '; }

void RuntimeFunctions::printNlSs(DebugStringStream& stream) { stream.text += '\n'; }

void RuntimeFunctions::printNullSs(DebugStringStream& stream) { stream.text += "NULL"; }

void DebugStringStream::printLine(RuntimeString text) { std::cerr << std::string_view(text.data(), text.length()) << std::endl; }

}
