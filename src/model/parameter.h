#pragma once
// One synth parameter: a value in its own unit (dB, %, ms, Hz, ...), its
// mapping to and from the host's normalised 0..1 value, and its display text.
//
// The classes of the parameter kinds:
//   TParameter          base: bounds, step, default display rule
//   TParamFloat         linear (optionally stepped) mapping to the host value
//   TParamDouble        TParamFloat shown with 4 decimals
//   TParamInt           TParamFloat shown as a truncated integer
//   TParamBool          "on" / "off"
//   TParamFilterType    filter character names
//   TParamDistortType   distortion curve names
//   TParamOscType       modulation waveform names
// CreateParameter builds the class that belongs to a descriptor's kind.

#include <cstdint>
#include <memory>
#include <string>

#include "dsp/distort_type.h"
#include "dsp/filter_type.h"
#include "dsp/osc_type.h"

namespace kelvane {

// The kind of a parameter; also selects its width in the preset stream.
enum TVSTParType : uint8_t {
  ptFloat = 0,
  ptDouble = 1,
  ptInt = 2,
  ptBool = 3,
  ptFltType = 4,
  ptDstType = 5,
  ptOscType = 6,
};
inline constexpr int kParTypeCount = 7;

// Shape of the mapping between host value and parameter value.
enum TVSTCurveType : uint8_t {
  ctLinear,
  ctLogarithmic,
  ctExponential,
  ctFrequencyScale,
};

// Width of a stored value in the preset stream.
enum class TStoredWidth { swDouble, swInt32, swByte };
TStoredWidth StoredWidthOf(TVSTParType kind);

// One row of a parameter table.
struct TVSTParam {
  TVSTParType _Type;
  const char* Name;
  const char* Caption;
  double Val;   // default
  double Min;
  double Max;
  double Step;  // 0: continuous
};

class TParameter {
 public:
  explicit TParameter(const TVSTParam& desc);
  virtual ~TParameter() = default;
  TParameter(const TParameter&) = delete;
  TParameter& operator=(const TParameter&) = delete;

  // Host side: normalised value in 0..1.
  virtual float GetVstValue() const = 0;
  virtual void SetVstValue(float x) = 0;
  // The value as text, without the unit caption.
  virtual std::string Display() const;

  double Value() const { return fValue; }
  // Stores the value as it is: no clamping, no notification.
  void SetValue(double v) { fValue = v; }
  double DefaultValue() const { return fDefault; }
  double Min() const { return fMin; }
  double Max() const { return fMax; }
  void SetMin(double v);
  void SetMax(double v);
  double Step() const { return fStep; }
  virtual void SetStep(double v) { fStep = v; }
  int32_t Index() const { return fIndex; }
  void SetIndex(int32_t v) { fIndex = v; }
  const std::string& Caption() const { return fCaption; }
  void SetCaption(const std::string& v) { fCaption = v; }
  const std::string& Name() const { return fName; }
  TVSTParType Type() const { return fType; }
  int32_t Decimal() const { return fDecimal; }
  void SetDecimal(int32_t v) { fDecimal = v; }
  bool Fine() const { return fFine; }
  void SetFine(bool v) { fFine = v; }

  // Takes par's value only; bounds, step, caption and the rest stay.
  void CopyFrom(const TParameter& par) { fValue = par.fValue; }

 protected:
  // Called after a bound changed, before the value is clamped.
  virtual void RangeChanged() {}
  // A value above Max becomes Max, otherwise one below Min becomes Min.
  void ClampValue();

  double fDefault;
  double fValue = 0.0;
  double fMin;
  double fMax;
  double fStep;
  int32_t fIndex = -1;
  std::string fCaption;
  std::string fName;
  TVSTParType fType = ptFloat;
  int32_t fDecimal = 1;
  bool fFine = false;
};

class TParamFloat : public TParameter {
 public:
  explicit TParamFloat(const TVSTParam& desc);

  float GetVstValue() const override;
  void SetVstValue(float x) override;
  void SetStep(double v) override;

  TVSTCurveType Curve() const { return fCurve; }
  void SetCurve(TVSTCurveType v) { fCurve = v; }
  double CurveFactor() const { return fCurveFactor; }
  void SetCurveFactor(double v) { fCurveFactor = v; }
  bool Stepped() const { return fStepped; }
  int32_t NumSteps() const { return fNumSteps; }
  double Range() const { return fRange; }
  double InvRange() const { return fInvRange; }

 protected:
  void RangeChanged() override;

 private:
  void UpdateSteps();
  // Host value -> position 0..1 on the curve, and back.
  double CurveToLinear(double a) const;
  double LinearToCurve(double r) const;

  double fRange = 0.0;
  double fInvRange = 0.0;
  bool fStepped = false;
  int32_t fNumSteps = 1;
  TVSTCurveType fCurve = ctLinear;
  double fCurveFactor = 1.0;
};

class TParamDouble : public TParamFloat {
 public:
  explicit TParamDouble(const TVSTParam& desc);
  std::string Display() const override;
};

class TParamInt : public TParamFloat {
 public:
  explicit TParamInt(const TVSTParam& desc);
  std::string Display() const override;
  // The value truncated toward zero (limited to the 32-bit range; NaN gives 0).
  int32_t AsInteger() const;
};

class TParamBool : public TParamFloat {
 public:
  explicit TParamBool(const TVSTParam& desc);
  std::string Display() const override;
};

class TParamFilterType : public TParamInt {
 public:
  explicit TParamFilterType(const TVSTParam& desc);
  std::string Display() const override;
};

class TParamDistortType : public TParamInt {
 public:
  explicit TParamDistortType(const TVSTParam& desc);
  std::string Display() const override;
};

class TParamOscType : public TParamInt {
 public:
  explicit TParamOscType(const TVSTParam& desc);
  std::string Display() const override;
};

// Builds the parameter class of desc's kind.
std::unique_ptr<TParameter> CreateParameter(const TVSTParam& desc);

// The name of an index in the name tables of the filter, distortion and
// waveform types, or the index as a number when it lies outside the table.
std::string FilterTypeName(int index);
std::string DistortTypeName(int index);
std::string OscTypeName(int index);

// Number formatting of the parameter texts.
// Fixed-point text with exactly `decimals` digits after ".", rounded half away
// from zero on the value's 15 significant digits (0.0625 -> "0.063").
std::string FormatFixed(double value, int decimals);
// "#0,000": rounded to a whole number (half away from zero), at least four
// digits, thousands grouped with ThousandSeparator().
std::string FormatThousands(double value);
// The thousands separator of the user's locale, "," when it has none.
const std::string& ThousandSeparator();
// Overrides the separator (tests); an empty text restores the locale's.
void SetThousandSeparator(const std::string& sep);

}  // namespace kelvane
