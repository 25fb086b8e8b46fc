/*
 * Implements the parameter kinds and the number formatting behind their display text. A
 * TParamFloat maps its value to the host's 0..1 through a linear position along [Min, Max]. That
 * position may be reshaped by an exponential, logarithmic or frequency curve and may be quantised
 * to whole steps; the subclasses change only the text. Rounding works on decimal digit strings
 * taken from printf exponent form, so halfway cases follow the 15 printed significant digits.
 * CreateParameter picks the class by indexing a factory table with the descriptor's kind, so the
 * table order must match TVSTParType.
 */
#include "model/parameter.h"

#include <langinfo.h>
#include <locale.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "core/errors.h"

namespace kelvane {


namespace {

// An index outside the table comes back as its decimal text, e.g. 9 gives "9".
std::string NameOf(const char* const* table, int count, int index) {
  if (index >= 0 && index < count) return table[index];
  return std::to_string(index);
}

// Function-local static; an empty text means no override is active.
std::string& SeparatorOverride() {
  static std::string sep;
  return sep;
}

std::string LocaleSeparator() {
  std::string sep;
  // The empty locale name takes the numeric category from the environment; a failed lookup falls
  // through to ",".
  locale_t loc = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
  if (loc != static_cast<locale_t>(nullptr)) {
    const char* s = nl_langinfo_l(THOUSEP, loc);
    if (s) sep = s;
    freelocale(loc);
  }
  if (sep.empty()) sep.push_back(',');
  return sep;
}

// Digits of |value| rounded half away from zero to `decimals` places, taken
// from its 15 significant decimal digits. Returns the integer part and the
// fraction digits.
void RoundDecimal(double value, int decimals, std::string& intPart, std::string& fracPart) {
  // Exponent form with 15 significant digits: d.dddddddddddddde[+-]x
  char buf[64];
  // "%.14e" prints one digit before the point and 14 after, which gives 15 significant digits.
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
  std::string mant;
  int exp10 = 0;
  {
    const char* p = buf;
    for (; *p && *p != 'e'; ++p)
      if (*p != '.') mant.push_back(*p);
    if (*p == 'e') exp10 = std::atoi(p + 1);
  }
  // digits = mant, decimal point after position exp10 + 1.
  int pointPos = exp10 + 1;
  std::string digits = mant;
  // Example: 0.0625 prints as mantissa "625000000000000" with exponent -2, so pointPos is -1. Two
  // zeros are prepended, giving "00625…" with pointPos 1.
  if (pointPos <= 0) {
    digits.insert(0, static_cast<size_t>(1 - pointPos), '0');
    pointPos = 1;
  }
  // Pads with zeros so the digit just after the last kept one always exists.
  if (static_cast<int>(digits.size()) < pointPos + decimals + 1)
    digits.append(static_cast<size_t>(pointPos + decimals + 1 - static_cast<int>(digits.size())), '0');
  int keep = pointPos + decimals;
  // Continuing the example with 3 decimals: keep is 4 and digits[4] is '5', so "0062" rounds up to
  // "0063", giving the integer part "0" and the fraction "063".
  bool roundUp = digits[static_cast<size_t>(keep)] >= '5';
  digits.resize(static_cast<size_t>(keep));
  if (roundUp) {
    int i = keep - 1;
    for (; i >= 0; --i) {
      if (digits[static_cast<size_t>(i)] == '9') {
        digits[static_cast<size_t>(i)] = '0';
      } else {
        ++digits[static_cast<size_t>(i)];
        break;
      }
    }
    // The carry ran out of digits: 9.96 with 1 decimal turns "99" into "00", then becomes "100"
    // with pointPos 2, giving "10.0".
    if (i < 0) {
      digits.insert(0, 1, '1');
      ++pointPos;
    }
  }
  intPart = digits.substr(0, static_cast<size_t>(pointPos));
  fracPart = digits.substr(static_cast<size_t>(pointPos));
  // Leading zeros are stripped; an all-zero integer part becomes "0".
  size_t nz = intPart.find_first_not_of('0');
  intPart = nz == std::string::npos ? "0" : intPart.substr(nz);
}

std::string NonFiniteText(double value) {
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-Inf" : "Inf";
}

}  // namespace

// Float and double kinds store a double and int stores a 32-bit integer; bool and the three name
// kinds fall to the default and store a byte.
TStoredWidth StoredWidthOf(TVSTParType kind) {
  switch (kind) {
    case ptFloat:
    case ptDouble:
      return TStoredWidth::swDouble;
    case ptInt:
      return TStoredWidth::swInt32;
    default:
      return TStoredWidth::swByte;
  }
}

const std::string& ThousandSeparator() {
  // The locale's separator is read once, on first call; the override is checked on every call.
  static const std::string localeSep = LocaleSeparator();
  const std::string& over = SeparatorOverride();
  return over.empty() ? localeSep : over;
}

void SetThousandSeparator(const std::string& sep) { SeparatorOverride() = sep; }

std::string FormatFixed(double value, int decimals) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  std::string ip, fp;
  RoundDecimal(value, decimals, ip, fp);
  // A negative value that rounds to zero prints without a sign, e.g. -0.0004 with 2 decimals gives
  // "0.00".
  bool zero = ip == "0" && fp.find_first_not_of('0') == std::string::npos;
  std::string text = (value < 0 && !zero) ? "-" : "";
  text += ip;
  if (decimals > 0) {
    text += '.';
    text += fp;
  }
  return text;
}

std::string FormatThousands(double value) {
  if (!std::isfinite(value)) return NonFiniteText(value);
  std::string ip, fp;
  RoundDecimal(value, 0, ip, fp);
  // Pads to four digits, so 5 gives "0005"; Display only calls this for magnitudes of 1000 or
  // more.
  if (ip.size() < 4) ip.insert(0, 4 - ip.size(), '0');
  const std::string& sep = ThousandSeparator();
  std::string grouped;
  // The first group takes the remainder digits: 1234567 gives lead 1, then "1,234,567".
  size_t lead = ip.size() % 3;
  if (lead == 0) lead = 3;
  grouped = ip.substr(0, lead);
  for (size_t i = lead; i < ip.size(); i += 3) {
    grouped += sep;
    grouped += ip.substr(i, 3);
  }
  bool zero = ip.find_first_not_of('0') == std::string::npos;
  return (value < 0 && !zero) ? "-" + grouped : grouped;
}

std::string FilterTypeName(int index) { return NameOf(kFilterTypeNames, kFilterTypeCount, index); }
std::string DistortTypeName(int index) { return NameOf(kDistortTypeNames, kDistortTypeCount, index); }
std::string OscTypeName(int index) { return NameOf(kOscTypeNames, kOscTypeCount, index); }

// ---------------------------------------------------------------- TParameter

TParameter::TParameter(const TVSTParam& desc)
    : fDefault(desc.Val),
      fMin(desc.Min),
      fMax(desc.Max),
      fStep(desc.Step),
      fName(desc.Name ? desc.Name : "") {}

// A NaN value fails both comparisons and stays unchanged.
void TParameter::ClampValue() {
  if (fValue > fMax)
    fValue = fMax;
  else if (fValue < fMin)
    fValue = fMin;
}

void TParameter::SetMin(double v) {
  if (v == fMin) return;
  fMin = v;
  // RangeChanged runs before the clamp so subclasses recompute their derived range first.
  RangeChanged();
  ClampValue();
}

void TParameter::SetMax(double v) {
  if (v == fMax) return;
  fMax = v;
  RangeChanged();
  ClampValue();
}

std::string TParameter::Display() const {
  int decimals = fDecimal;
  // Fine values below 1 get enough decimals to show their first significant digit: 0.0042 gives d
  // = 3 and the text "0.004".
  if (fFine && fValue > 0 && fValue < 1) {
    double d = -std::floor(std::log10(fValue));
    if (d > decimals) decimals = static_cast<int>(d);
  }
  // From 1000 upward the grouped whole-number form replaces any decimals.
  if (std::fabs(fValue) >= 1000) return FormatThousands(fValue);
  return FormatFixed(fValue, decimals);
}

// ---------------------------------------------------------------- TParamFloat

TParamFloat::TParamFloat(const TVSTParam& desc) : TParameter(desc) {
  fCaption = desc.Caption ? desc.Caption : "";
  fRange = fMax - fMin;
  // A zero range makes fInvRange infinite; GetVstValue's NaN check then gives 0 when the value
  // equals Min.
  fInvRange = 1.0 / fRange;
  fCurve = ctLinear;
  fCurveFactor = 1.0;
  // Called after fRange is set, because UpdateSteps derives the step count from it.
  SetStep(desc.Step);
  fValue = fDefault = desc.Val;
  fType = ptFloat;
}

void TParamFloat::UpdateSteps() {
  if (fStep > 0) {
    fStepped = true;
    // The count includes both ends: range 10 with step 2 gives 6.
    double n = std::nearbyint(fRange / fStep) + 1.0;
    // A degenerate descriptor must not overflow the count.
    if (!(n >= 1.0)) n = 1.0;
    if (n > std::numeric_limits<int32_t>::max()) n = std::numeric_limits<int32_t>::max();
    fNumSteps = static_cast<int32_t>(n);
  } else {
    fStepped = false;
    fNumSteps = 1;
  }
}

void TParamFloat::SetStep(double v) {
  fStep = v;
  UpdateSteps();
}

void TParamFloat::RangeChanged() {
  fRange = fMax - fMin;
  fInvRange = 1.0 / fRange;
  // Only a stepped parameter recounts its steps here; one built with step 0 stays continuous.
  if (fStepped) UpdateSteps();
}

double TParamFloat::CurveToLinear(double a) const {
  // Host value a -> position 0..1 along the range.
  const double f = fCurveFactor;
  switch (fCurve) {
    case ctLinear:
      return a;
    case ctExponential:
      // The expm1 ratio sends 0 to 0 and 1 to 1; a factor that is not positive and finite falls
      // back to linear.
      if (f > 0 && std::isfinite(f)) return std::expm1(f * a) / std::expm1(f);
      return a;
    case ctLogarithmic:
      if (f > 0 && std::isfinite(f)) return std::log1p(f * a) / std::log1p(f);
      return a;
    case ctFrequencyScale:
      // Equal host steps are equal frequency ratios.
      if (fMin > 0 && fMax > fMin) {
        double ratio = fMax / fMin;
        // Example: Min 20, Max 20000 and a = 0.5 give the position (31.62 - 1) / 999 ≈ 0.0307, a
        // value of about 633 Hz, which is the geometric middle of the range.
        return (std::pow(ratio, a) - 1.0) / (ratio - 1.0);
      }
      return a;
  }
  return a;
}

double TParamFloat::LinearToCurve(double r) const {
  const double f = fCurveFactor;
  switch (fCurve) {
    case ctLinear:
      return r;
    case ctExponential:
      // Inverse of the exponential branch of CurveToLinear.
      if (f > 0 && std::isfinite(f)) return std::log1p(r * std::expm1(f)) / f;
      return r;
    case ctLogarithmic:
      if (f > 0 && std::isfinite(f)) return std::expm1(r * std::log1p(f)) / f;
      return r;
    case ctFrequencyScale:
      if (fMin > 0 && fMax > fMin) {
        double ratio = fMax / fMin;
        // Inverse of the frequency branch: the position goes back to a log-ratio of the range.
        return std::log1p(r * (ratio - 1.0)) / std::log(ratio);
      }
      return r;
  }
  return r;
}

float TParamFloat::GetVstValue() const {
  double lin = (fValue - fMin) * fInvRange;
  float r = static_cast<float>(fCurve == ctLinear ? lin : LinearToCurve(lin));
  if (r > 1.0f) r = 1.0f;
  if (r < 0.0f) r = 0.0f;
  // The NaN test follows the clamps because comparisons with NaN are false and let it through.
  if (std::isnan(r)) r = 0.0f;  // a degenerate range or a damaged value
  return r;
}

void TParamFloat::SetVstValue(float x) {
  double a = x;
  if (a > 1.0) a = 1.0;
  if (a < 0.0) a = 0.0;
  if (std::isnan(a)) a = 0.0;
  if (fCurve != ctLinear) a = CurveToLinear(a);
  if (fStepped) {
    // Example: Min 0, step 2 and 6 steps. a = 0.5 gives k = 3 and a value of 6. a = 1 gives k = 6
    // and 12, which ClampValue brings back to Max 10.
    double k = std::trunc(a * static_cast<double>(fNumSteps));
    if (k > fNumSteps) k = fNumSteps;
    fValue = fMin + k * fStep;
  } else {
    // Continuous values are not clamped by the arithmetic, but the clamp below still bounds them.
    fValue = fMin + a * fRange;
  }
  ClampValue();
}

// ---------------------------------------------------------------- kinds

TParamDouble::TParamDouble(const TVSTParam& desc) : TParamFloat(desc) { fType = ptDouble; }

// Always 4 decimals, with no thousands grouping and no Fine widening.
std::string TParamDouble::Display() const { return FormatFixed(fValue, 4); }

TParamInt::TParamInt(const TVSTParam& desc) : TParamFloat(desc) { fType = ptInt; }

// Truncates toward zero, so -2.7 gives -2; values beyond the 32-bit range saturate.
int32_t TParamInt::AsInteger() const {
  double t = std::trunc(fValue);
  if (std::isnan(t)) return 0;
  if (t >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (t <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(t);
}

std::string TParamInt::Display() const { return std::to_string(AsInteger()); }

TParamBool::TParamBool(const TVSTParam& desc) : TParamFloat(desc) { fType = ptBool; }

// Any value above 0.5 counts as on.
std::string TParamBool::Display() const { return fValue > 0.5 ? "on" : "off"; }

TParamFilterType::TParamFilterType(const TVSTParam& desc) : TParamInt(desc) { fType = ptFltType; }

std::string TParamFilterType::Display() const { return FilterTypeName(AsInteger()); }

TParamDistortType::TParamDistortType(const TVSTParam& desc) : TParamInt(desc) { fType = ptDstType; }

std::string TParamDistortType::Display() const { return DistortTypeName(AsInteger()); }

TParamOscType::TParamOscType(const TVSTParam& desc) : TParamInt(desc) { fType = ptOscType; }

std::string TParamOscType::Display() const { return OscTypeName(AsInteger()); }

// ---------------------------------------------------------------- factory

namespace {
using TParamFactory = std::unique_ptr<TParameter> (*)(const TVSTParam&);
template <class T>
std::unique_ptr<TParameter> Make(const TVSTParam& d) {
  return std::make_unique<T>(d);
}
// The entries follow the TVSTParType values 0..6; the kind is used directly as the index.
const TParamFactory kParamClasses[kParTypeCount] = {
    Make<TParamFloat>,      Make<TParamDouble>,      Make<TParamInt>,    Make<TParamBool>,
    Make<TParamFilterType>, Make<TParamDistortType>, Make<TParamOscType>};
}  // namespace

std::unique_ptr<TParameter> CreateParameter(const TVSTParam& desc) {
  // The kind is checked against the table size before it is used as an index.
  KELVANE_ASSERT(static_cast<int>(desc._Type) < kParTypeCount);
  return kParamClasses[desc._Type](desc);
}

}  // namespace kelvane
