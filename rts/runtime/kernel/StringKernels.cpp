// Kernels of the unary and binary built-in string functions over the string run-time.
#include "rts/runtime/kernel/StringKernels.hpp"

#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/bytea/ByteaRuntime.hpp"
#include "rts/runtime/kernel/KernelValues.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/kernel/FunctionKernelHandle.hpp"

#include <cstring>

namespace norda {

namespace {

using namespace functionnumbers;

// The character types the text functions accept. Bytea is left out on purpose: the lookups that
// also take byte strings name that tag themselves, so adding it here would open upper, ascii and
// the rest to raw bytes.
bool isText(TypeTag tag) { return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob || tag == TypeTag::Char1; }
// Integers of at most 32 bits, so the kernels' cast of a character code or a count to int32_t
// loses nothing. BigInt is tested separately where it is accepted.
bool isSmallInteger(TypeTag tag) { return tag == TypeTag::SmallInt || tag == TypeTag::Integer; }

// The pointer is cast and dereferenced unchecked, so it must point to a KernelContext. The kernels
// read the function number from its mode, the type of the first argument from from and that of the
// second from to.
const KernelContext& contextOf(void* context) { return *static_cast<const KernelContext*>(context); }

// The bytes of the value as the type stores it: character(n) and character(1) values are padded with blanks
// to their declared length, which the engine's values lack.
int64_t storedBytes(RuntimeString text, Type type) {
   // Zero stands for a type without a declared length, which skips the character count below and
   // adds no padding.
   int64_t declared = type.getTag() == TypeTag::Char1 ? 1 : type.getTag() == TypeTag::Char ? type.getFirstModifier() : 0;
   int64_t characters = declared ? StringRuntime::characterLength(text) : 0;
   // The declared length counts characters while the text counts bytes, and each missing character
   // is one blank byte. A character(3) holding one two-byte character gives 2 + (3 - 1) = 4. A
   // text as long as declared or longer adds nothing.
   return int64_t{text.length()} + (declared > characters ? declared - characters : 0);
}

// Stores a string result, turning the run-time's null marker into the null flag and leaving output
// unwritten then. The flag is never cleared here, so the kernel must have set it to false before
// the call.
void writeString(void* output, RuntimeString value, bool* outputNull) {
   if (value.isNullMarker()) {
      *outputNull = true;
      return;
   }
   *static_cast<RuntimeString*>(output) = value;
}

// Writes a four-byte integer result. The value is narrowed without a range check, which is why
// BitLength tests its length beforehand.
void writeInt32(void* output, int64_t value) {
   auto narrow = static_cast<int32_t>(value);
   std::memcpy(output, &narrow, 4);
}

// One kernel serves all unary functions and picks the case by the context's mode. Functions of
// integers finish in the first switch, a character(1) changing case is handled on its own, and
// only then is the input read as a string for the second switch.
void unaryKernel(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void* context) {
   *outputNull = *inputNull;
   // A NULL argument gives NULL for each of these functions, and the value behind input is not
   // read.
   if (*inputNull) return;
   const KernelContext& types = contextOf(context);
   uint32_t function = types.mode;
   // Without resources the allocator is null, so only the cases that do not dereference it can run
   // then.
   StringAllocator* allocator = resources ? &resources->stringAllocator : nullptr;
   switch (function) {
      case ToHex: {
         // The widening cast carries the sign along: an integer -1 becomes sixteen hex digits f
         // and is cut to ffffffff by the mask, while a bigint -1 keeps all sixteen.
         uint64_t value = static_cast<uint64_t>(kernelvalues::readInteger(input, types.from));
         // A 32-bit argument is read as its unsigned bits.
         if (types.from.getTag() != TypeTag::BigInt) value &= 0xFFFFFFFFu;
         writeString(output, StringRuntime::hex(*allocator, value, false), outputNull);
         return;
      }
      case Chr: writeString(output, StringRuntime::chr(static_cast<int32_t>(kernelvalues::readInteger(input, types.from))), outputNull); return;
      case KvChr: {
         bool isNull = false;
         // A NULL result comes back through the separate flag here, so it is tested before the
         // string is used.
         RuntimeString text = StringRuntime::chrMask(static_cast<int32_t>(kernelvalues::readInteger(input, types.from)), isNull);
         if (isNull) *outputNull = true;
         else writeString(output, text, outputNull);
         return;
      }
      case Space: writeString(output, StringRuntime::space(*allocator, static_cast<int32_t>(kernelvalues::readInteger(input, types.from)), false), outputNull); return;
      default: break;
   }
   // A character(1) is stored as a 32-bit code point, so its case is mapped on the code without
   // allocating: 'a' is 97 and becomes 65, 'A'.
   if (types.from.getTag() == TypeTag::Char1 && (function == ToUpper || function == ToLower)) {
      // The result of a character(1) is text, as for every other string: the character mapped, inline.
      uint32_t code;
      std::memcpy(&code, input, 4);
      code = function == ToUpper ? StringRuntime::toUpperChar(code) : StringRuntime::toLowerChar(code);
      writeString(output, StringRuntime::castCharString(code), outputNull);
      return;
   }
   RuntimeString text = kernelvalues::readText(input, types.from);
   switch (function) {
      case ToUpper: writeString(output, StringRuntime::toUpper(*allocator, text, false), outputNull); return;
      case ToLower: writeString(output, StringRuntime::toLower(*allocator, text, false), outputNull); return;
      case Initcap: writeString(output, StringRuntime::initCap(*allocator, text, false), outputNull); return;
      case Reverse: writeString(output, StringRuntime::reverse(*allocator, text, false), outputNull); return;
      case QuoteLiteral: writeString(output, StringRuntime::quoteLiteral(*allocator, text, false), outputNull); return;
      case QuoteIdent: writeString(output, StringRuntime::quoteIdent(*allocator, text, false), outputNull); return;
      case Md5: writeString(output, ByteaRuntime::md5(*allocator, text), outputNull); return;
      // A byte string's length counts its bytes.
      case Length: writeInt32(output, types.from.getTag() == TypeTag::Bytea ? int64_t{text.length()} : StringRuntime::characterLength(text)); return;
      // Only this length counts the blank padding: 'ab' as character(5) has octet length 5, but
      // length 2 and bit length 16.
      case OctetLength: writeInt32(output, storedBytes(text, types.from)); return;
      // Bits count the bytes without the padding, as of the value cast to text.
      case BitLength:
         // A text of 2^28 bytes or more has more bits than an integer holds.
         if (text.length() > INT32_MAX / 8) kernelvalues::throwIntegerOutOfRange(TypeTag::Integer);
         // Widened before the product; the longest text that passes the test, 268435455 bytes,
         // gives 2147483640 bits, which still fits.
         writeInt32(output, int64_t{text.length()} * 8);
         return;
      case Ascii: writeInt32(output, StringRuntime::ascii(text)); return;
      // The korvane ascii of the empty string is NULL.
      case KvAscii:
         if (text.length() == 0) *outputNull = true;
         else writeInt32(output, StringRuntime::ascii(text));
         return;
      default: return;
   }
}

// The binary counterpart of unaryKernel: NULL if either argument is NULL, otherwise the left
// argument is read as a string and the right one, by function, as a count or as the characters to
// trim.
void binaryKernel(QueryResources* resources, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output,
                  bool* outputNull, void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   const KernelContext& types = contextOf(context);
   RuntimeString text = kernelvalues::readText(left, types.from);
   switch (types.mode) {
      case Left:
      case KvLeft:
      case Right:
      case KvRight:
      case Repeat: {
         // The lookup admits only 32-bit or smaller counts here, so the cast keeps the value and
         // its sign.
         auto count = static_cast<int32_t>(kernelvalues::readInteger(right, types.to));
         // The korvane left and right are NULL for a negative count.
         if (count < 0 && (types.mode == KvLeft || types.mode == KvRight)) {
            *outputNull = true;
            return;
         }
         // Only repeat builds its result through the allocator and so needs resources to be
         // present; left and right are called without one.
         RuntimeString result = types.mode == Repeat                         ? StringRuntime::repeat(resources->stringAllocator, text, count, false)
                                : types.mode == Left || types.mode == KvLeft ? StringRuntime::left(text, count)
                                                                             : StringRuntime::right(text, count);
         writeString(output, result, outputNull);
         return;
      }
      case TrimBoth:
         // Byte strings have a trim of their own; the lookup makes sure that both arguments are
         // byte strings when the left one is.
         if (types.from.getTag() == TypeTag::Bytea) writeString(output, ByteaRuntime::trimBoth(text, kernelvalues::readText(right, types.to)), outputNull);
         else writeString(output, StringRuntime::trimBoth(text, kernelvalues::readText(right, types.to)), outputNull);
         return;
      case TrimLeading: writeString(output, StringRuntime::trimLeading(text, kernelvalues::readText(right, types.to)), outputNull); return;
      case TrimTrailing: writeString(output, StringRuntime::trimTrailing(text, kernelvalues::readText(right, types.to)), outputNull); return;
      default: return;
   }
}

}

// Decides by function and argument type whether unaryKernel can run, and returns an empty handle
// otherwise. The kernel does not check types again, so a function added there needs its type test
// here. The last argument of the handle is true for the functions whose kernel case dereferences
// the allocator.
KernelHandle lookupStringUnaryKernel(uint32_t functionId, Type argument) {
   TypeTag tag = argument.getTag();
   switch (functionId) {
      case ToUpper:
      case ToLower:
      case Initcap:
      case Reverse:
      case QuoteLiteral:
      case QuoteIdent:
         if (!isText(tag)) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&unaryKernel), argument, argument, functionId, true);
      // The digest and the lengths of a byte string are those of its bytes.
      case Md5:
         if (!isText(tag) && tag != TypeTag::Bytea) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&unaryKernel), argument, argument, functionId, true);
      case Length:
      case OctetLength:
      case BitLength:
         if (!isText(tag) && tag != TypeTag::Bytea) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&unaryKernel), argument, argument, functionId, false);
      case Ascii:
      case KvAscii:
         if (!isText(tag)) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&unaryKernel), argument, argument, functionId, false);
      case Chr:
      case KvChr:
         if (!isSmallInteger(tag)) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&unaryKernel), argument, argument, functionId, false);
      case Space:
      case ToHex:
         // A bigint is taken too, as to_hex prints all 64 bits of it.
         if (!isSmallInteger(tag) && tag != TypeTag::BigInt) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&unaryKernel), argument, argument, functionId, true);
      default: return {};
   }
}

// Both types must fit, as binaryKernel reads the right argument by the function alone. A byte
// string on the left is settled first, so a mix of text and byte string gets no kernel in either
// order.
KernelHandle lookupStringBinaryKernel(uint32_t functionId, Type left, Type right) {
   // Of byte strings only trim, of both ends.
   if (left.getTag() == TypeTag::Bytea)
      return functionId == TrimBoth && right.getTag() == TypeTag::Bytea
                ? makeFunctionKernelHandle(reinterpret_cast<void*>(&binaryKernel), left, right, functionId, false)
                : KernelHandle{};
   if (!isText(left.getTag())) return {};
   switch (functionId) {
      case Left:
      case KvLeft:
      case Right:
      case KvRight:
      case Repeat:
         if (!isSmallInteger(right.getTag())) return {};
         // Of these five only repeat dereferences the allocator, hence the flag by function.
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&binaryKernel), left, right, functionId, functionId == Repeat);
      case TrimBoth:
      case TrimLeading:
      case TrimTrailing:
         if (!isText(right.getTag())) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&binaryKernel), left, right, functionId, false);
      default: return {};
   }
}

}
