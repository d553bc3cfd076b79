// The start-up binding of the numeric run time's proxies.
#include "cts/codegen/proxy/NumericRuntimeProxy.hpp"

namespace norda::codegen::proxy {

namespace {

// Collects the addresses of the bindings of all proxies that NumericRuntime declares and passes
// them to one file-local object at start-up. The list is written by hand and must be kept in step
// with the header: a new proxy there does not appear here by itself. The entries do not follow the
// header's order; the cube root, for example, comes after the text input forms here but before
// them there, so compare the two by name. The PostgreSQL string readers have no small or big
// integer entry, because CinputPGBinaryInteger serves all three widths, while their Raw forms have
// one entry per type.
const RuntimeFunctionUnitBinding startupBinding{&NumericRuntime::Cbisqrt::binding,        &NumericRuntime::Cisqrt::binding,
                                                &NumericRuntime::Cnsqrt::binding, &NumericRuntime::CnsqrtAt::binding, &NumericRuntime::Cnexp::binding, &NumericRuntime::Cnln::binding, &NumericRuntime::Cnlog::binding,         &NumericRuntime::Cfsqrt::binding,
                                                &NumericRuntime::CinputNumeric::binding,  &NumericRuntime::CinputNumericMask::binding,
                                                &NumericRuntime::CinputNumericKnownSafe::binding, &NumericRuntime::CroundNumeric::binding,
                                                &NumericRuntime::CtruncNumeric::binding,  &NumericRuntime::CceilNumeric::binding,
                                                &NumericRuntime::CfloorNumeric::binding,  &NumericRuntime::CnumericMulDiv::binding, &NumericRuntime::CvarianceOfDeviations::binding, &NumericRuntime::CdeviationOfDeviations::binding, &NumericRuntime::CmeanOfWrappedSum::binding,
                                                &NumericRuntime::CnumericMulDivMask::binding, &NumericRuntime::Cnpow::binding,
                                                &NumericRuntime::CinputSmallInt::binding, &NumericRuntime::CinputSmallIntMask::binding,
                                                &NumericRuntime::CinputSmallIntKnownSafe::binding, &NumericRuntime::CinputInteger::binding,
                                                &NumericRuntime::CinputIntegerMask::binding, &NumericRuntime::CinputIntegerKnownSafe::binding,
                                                &NumericRuntime::CinputBigInt::binding, &NumericRuntime::CinputBigIntMask::binding,
                                                &NumericRuntime::CinputBigIntKnownSafe::binding, &NumericRuntime::CinputDouble::binding,
                                                &NumericRuntime::CinputDoubleMask::binding, &NumericRuntime::CinputDoubleKnownSafe::binding,
                                                &NumericRuntime::Cfcbrt::binding, &NumericRuntime::Cfexp::binding, &NumericRuntime::Cln::binding,
                                                &NumericRuntime::Clog::binding, &NumericRuntime::Cfpow::binding,
                                                &NumericRuntime::CroundDouble::binding, &NumericRuntime::CtruncDouble::binding,
                                                &NumericRuntime::Cacos::binding, &NumericRuntime::Casin::binding, &NumericRuntime::Cfatan::binding,
                                                &NumericRuntime::Cfatan2::binding, &NumericRuntime::Cfcos::binding, &NumericRuntime::Cfcot::binding,
                                                &NumericRuntime::Cfsin::binding, &NumericRuntime::Cftan::binding, &NumericRuntime::CgaussianDensity::binding,
                                                &NumericRuntime::CwidthBucketInteger::binding, &NumericRuntime::CwidthBucketNumeric::binding,
                                                &NumericRuntime::CwidthBucketDouble::binding, &NumericRuntime::CrandomBits::binding, &NumericRuntime::Cfactorial::binding,
                                                &NumericRuntime::CcompareDouble::binding, &NumericRuntime::CkvroundDouble::binding,
                                                &NumericRuntime::Cipow::binding, &NumericRuntime::Cbipow::binding,
                                                &NumericRuntime::CacosMask::binding, &NumericRuntime::CasinMask::binding,
                                                &NumericRuntime::ClnMask::binding, &NumericRuntime::ClogMask::binding,
                                                &NumericRuntime::CipowMask::binding, &NumericRuntime::CbipowMask::binding,
                                                &NumericRuntime::CfpowMask::binding, &NumericRuntime::CfsqrtMask::binding,
                                                &NumericRuntime::CinputSmallIntRaw::binding, &NumericRuntime::CinputIntegerRaw::binding,
                                                &NumericRuntime::CinputBigIntRaw::binding, &NumericRuntime::CinputNumericRaw::binding,
                                                &NumericRuntime::CinputDoubleRaw::binding, &NumericRuntime::Cfold64Double::binding,
                                                &NumericRuntime::CmergeDoubleSigned::binding,
                                                &NumericRuntime::CinputBinarySmallInt::binding, &NumericRuntime::CinputBinarySmallIntRaw::binding,
                                                &NumericRuntime::CinputBinaryInteger::binding, &NumericRuntime::CinputBinaryIntegerRaw::binding,
                                                &NumericRuntime::CinputBinaryBigInt::binding, &NumericRuntime::CinputBinaryBigIntRaw::binding,
                                                &NumericRuntime::CinputBinaryNumeric::binding, &NumericRuntime::CinputBinaryNumericRaw::binding,
                                                &NumericRuntime::CinputBinaryDouble::binding, &NumericRuntime::CinputBinaryDoubleRaw::binding,
                                                &NumericRuntime::CinputPGBinaryInteger::binding, &NumericRuntime::CinputPGBinaryNumeric::binding,
                                                &NumericRuntime::CinputPGBinaryDouble::binding, &NumericRuntime::CinputPGBinarySmallIntRaw::binding, &NumericRuntime::CinputPGBinaryIntegerRaw::binding,
                                                &NumericRuntime::CinputPGBinaryBigIntRaw::binding, &NumericRuntime::CinputPGBinaryNumericRaw::binding,
                                                &NumericRuntime::CinputPGBinaryDoubleRaw::binding,
                                                &NumericRuntime::CinputHiveBinarySmallInt::binding, &NumericRuntime::CinputHiveBinarySmallIntRaw::binding,
                                                &NumericRuntime::CinputHiveBinaryInteger::binding, &NumericRuntime::CinputHiveBinaryIntegerRaw::binding,
                                                &NumericRuntime::CinputHiveBinaryBigInt::binding, &NumericRuntime::CinputHiveBinaryBigIntRaw::binding,
                                                &NumericRuntime::CinputHiveBinaryNumeric::binding, &NumericRuntime::CinputHiveBinaryNumericRaw::binding,
                                                &NumericRuntime::CinputHiveBinaryDouble::binding, &NumericRuntime::CinputHiveBinaryDoubleRaw::binding,
                                                &NumericRuntime::CoutputHiveBinarySmallInt::binding, &NumericRuntime::CoutputHiveBinaryInteger::binding,
                                                &NumericRuntime::CoutputHiveBinaryBigInt::binding, &NumericRuntime::CoutputHiveBinaryNumeric::binding,
                                                &NumericRuntime::CoutputHiveBinaryDouble::binding};

}

}
