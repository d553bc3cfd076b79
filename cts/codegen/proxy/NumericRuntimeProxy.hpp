// The proxies of the numeric run-time functions (norda::NumericRuntime) that generated code calls.
#pragma once

#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/builder/StringAllocatorProxy.hpp"
#include "cts/codegen/builder/TypeProxy.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"

namespace norda::codegen::proxy {

struct NumericRuntime {
   using T = norda::NumericRuntime;
   // The square roots by the type of the value: bigint, integer, numeric (value, ten to the power of its
   // scale) and double precision.
   NORDA_RUNTIME_FUNCTION_PROXY(Cbisqrt, &T::bisqrt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cisqrt, &T::isqrt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cnsqrt, &T::nsqrt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CnsqrtAt, &T::nsqrtAt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cnexp, &T::nexp, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cnln, &T::nln, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cnlog, &T::nlog, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfsqrt, &T::fsqrt, 0);
   // The other double functions: cube root, exp, ln, log (value, base), power (base, exponent), rounding and
   // truncation to d places.
   NORDA_RUNTIME_FUNCTION_PROXY(Cfcbrt, &T::fcbrt, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfexp, &T::fexp, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cln, &T::ln, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Clog, &T::log, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfpow, &T::fpow, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CroundDouble, &T::roundDouble, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CtruncDouble, &T::truncDouble, ir::FunctionFlags::ReadOnly);
   // The trigonometric functions of doubles: the inverse cosine and sine and the sine, cosine and tangent raise for
   // arguments out of their range.
   NORDA_RUNTIME_FUNCTION_PROXY(Cacos, &T::acos, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Casin, &T::asin, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfatan, &T::fatan, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfatan2, &T::fatan2, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfcos, &T::fcos, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfcot, &T::fcot, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(Cfsin, &T::fsin, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cftan, &T::ftan, 0);
   // The normal density at x of (mean, deviation), for the naive Bayes prediction.
   NORDA_RUNTIME_FUNCTION_PROXY(CgaussianDensity, &T::gaussianDensity, ir::FunctionFlags::ReadOnly);
   // width_bucket(operand, low, high, count) of integers, numerics at one scale and doubles.
   NORDA_RUNTIME_FUNCTION_PROXY(CwidthBucketInteger, &T::widthBucketInteger, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwidthBucketNumeric, &T::widthBucketNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CwidthBucketDouble, &T::widthBucketDouble, 0);
   // n!, 22003 above 20.
   NORDA_RUNTIME_FUNCTION_PROXY(Cfactorial, &T::factorial, 0);
   // random()'s bits: new ones at every call.
   NORDA_RUNTIME_FUNCTION_PROXY(CrandomBits, &T::randomBits, 0);
   // Integer and double text in the three error modes: (string allocator, type, text).
   NORDA_RUNTIME_FUNCTION_PROXY(CinputSmallInt, &T::inputSmallInt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputSmallIntMask, &T::inputSmallIntMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputSmallIntKnownSafe, &T::inputSmallIntKnownSafe, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputInteger, &T::inputInteger, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputIntegerMask, &T::inputIntegerMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputIntegerKnownSafe, &T::inputIntegerKnownSafe, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBigInt, &T::inputBigInt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBigIntMask, &T::inputBigIntMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBigIntKnownSafe, &T::inputBigIntKnownSafe, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputDouble, &T::inputDouble, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputDoubleMask, &T::inputDoubleMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputDoubleKnownSafe, &T::inputDoubleKnownSafe, ir::FunctionFlags::ReadOnly);
   // Numeric text in the three error modes: (string allocator, type, text).
   NORDA_RUNTIME_FUNCTION_PROXY(CinputNumeric, &T::inputNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputNumericMask, &T::inputNumericMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputNumericKnownSafe, &T::inputNumericKnownSafe, ir::FunctionFlags::ReadOnly);
   // Rounding of numerics at their scale: (value, scale, places) and (value, scale).
   NORDA_RUNTIME_FUNCTION_PROXY(CroundNumeric, &T::roundNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CtruncNumeric, &T::truncNumeric, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CceilNumeric, &T::ceilNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfloorNumeric, &T::floorNumeric, 0);
   // (a * b) / c through 128 bits, raising, and the unchecked form.
   NORDA_RUNTIME_FUNCTION_PROXY(CnumericMulDiv, &T::numericMulDiv, 0);
   // Variances and standard deviations from the deviations of the values from one of them.
   NORDA_RUNTIME_FUNCTION_PROXY(CvarianceOfDeviations, &T::varianceOfDeviations, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CdeviationOfDeviations, &T::deviationOfDeviations, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CmeanOfWrappedSum, &T::meanOfWrappedSum, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CnumericMulDivMask, &T::numericMulDivMask, ir::FunctionFlags::ReadOnly);
   // The power of two numerics with their scale factors and the result's.
   NORDA_RUNTIME_FUNCTION_PROXY(Cnpow, &T::npow, 0);
   // Three-way comparison of doubles (NaN equal to NaN, above all else) and rounding half away from zero.
   NORDA_RUNTIME_FUNCTION_PROXY(CcompareDouble, &T::compareDouble, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CkvroundDouble, &T::kvroundDouble, ir::FunctionFlags::ReadOnly);
   // Powers of integers and bigints with a double result; they raise, so they are declared with no attribute.
   NORDA_RUNTIME_FUNCTION_PROXY(Cipow, &T::ipow, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cbipow, &T::bipow, 0);
   // The text input forms over bytes and their length: (string allocator, type, bytes, length).
   NORDA_RUNTIME_FUNCTION_PROXY(CinputSmallIntRaw, &T::inputSmallIntRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputIntegerRaw, &T::inputIntegerRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBigIntRaw, &T::inputBigIntRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputNumericRaw, &T::inputNumericRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputDoubleRaw, &T::inputDoubleRaw, 0);
   // The engine's binary forms, of a string and of bytes and their length: (string allocator, type, input).
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinarySmallInt, &T::inputBinarySmallInt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinarySmallIntRaw, &T::inputBinarySmallIntRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryInteger, &T::inputBinaryInteger, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryIntegerRaw, &T::inputBinaryIntegerRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryBigInt, &T::inputBinaryBigInt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryBigIntRaw, &T::inputBinaryBigIntRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryNumeric, &T::inputBinaryNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryNumericRaw, &T::inputBinaryNumericRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryDouble, &T::inputBinaryDouble, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputBinaryDoubleRaw, &T::inputBinaryDoubleRaw, 0);
   // PostgreSQL's forms of a string (one reader serves the three integer widths by the type it is given),
   // then of bytes and their length.
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryInteger, &T::inputPGBinaryInteger, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryNumeric, &T::inputPGBinaryNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryDouble, &T::inputPGBinaryDouble, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinarySmallIntRaw, &T::inputPGBinarySmallIntRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryIntegerRaw, &T::inputPGBinaryIntegerRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryBigIntRaw, &T::inputPGBinaryBigIntRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryNumericRaw, &T::inputPGBinaryNumericRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputPGBinaryDoubleRaw, &T::inputPGBinaryDoubleRaw, 0);
   // The lazy-binary columnar forms, of a string and of bytes and their length: (string allocator, type, input).
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinarySmallInt, &T::inputHiveBinarySmallInt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinarySmallIntRaw, &T::inputHiveBinarySmallIntRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryInteger, &T::inputHiveBinaryInteger, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryIntegerRaw, &T::inputHiveBinaryIntegerRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryBigInt, &T::inputHiveBinaryBigInt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryBigIntRaw, &T::inputHiveBinaryBigIntRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryNumeric, &T::inputHiveBinaryNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryNumericRaw, &T::inputHiveBinaryNumericRaw, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryDouble, &T::inputHiveBinaryDouble, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CinputHiveBinaryDoubleRaw, &T::inputHiveBinaryDoubleRaw, 0);
   // And the writers of those forms: (string allocator, output writer, its context, type, the value's word).
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinarySmallInt, &T::outputHiveBinarySmallInt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryInteger, &T::outputHiveBinaryInteger, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryBigInt, &T::outputHiveBinaryBigInt, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryNumeric, &T::outputHiveBinaryNumeric, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CoutputHiveBinaryDouble, &T::outputHiveBinaryDouble, 0);
   // A double as an order-preserving 64-bit word, and the double nearest to mantissa x 10^exponent.
   NORDA_RUNTIME_FUNCTION_PROXY(Cfold64Double, &T::fold64Double, ir::FunctionFlags::ReadOnly);
   NORDA_RUNTIME_FUNCTION_PROXY(CmergeDoubleSigned, &T::mergeDoubleSigned, 0);
   // The forms that report a failure through their last argument instead of raising.
   NORDA_RUNTIME_FUNCTION_PROXY(CacosMask, &T::acosMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CasinMask, &T::asinMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ClnMask, &T::lnMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(ClogMask, &T::logMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CipowMask, &T::ipowMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CbipowMask, &T::bipowMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfpowMask, &T::fpowMask, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(CfsqrtMask, &T::fsqrtMask, 0);
};

}
