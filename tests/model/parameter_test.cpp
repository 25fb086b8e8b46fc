/*
 * Tests the parameter classes that CreateParameter builds from table rows. It checks the mapping
 * between plain values and 0..1 host values, step counts, how bound changes clamp, CopyFrom, and
 * the display text built by FormatFixed and FormatThousands. The thousands separator is
 * process-wide state: SeparatorGuard sets it for one scope and calls SetThousandSeparator("") on
 * exit. After that ThousandSeparator() is no longer empty, as ThousandsUseTheSeparator checks.
 */
#include "model/parameter.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/param_table.h"

namespace kelvane {
namespace {

std::unique_ptr<TParameter> Row(int index) { return CreateParameter(kParamTable[index]); }

class SeparatorGuard {
 public:
  explicit SeparatorGuard(const std::string& sep) { SetThousandSeparator(sep); }
  ~SeparatorGuard() { SetThousandSeparator(""); }
};

TEST(ParameterTest, ConstructionTakesTheDescriptor) {
  // The descriptor order is kind, name, caption, default, min, max, step. A direct construction
  // has Index -1, Decimal 1 and Range = max - min = 300 - 10 = 290.
  const TVSTParam d{ptFloat, "Duration", "ms", 100, 10, 300, 0};
  TParamFloat p(d);
  EXPECT_EQ(p.Name(), "Duration");
  EXPECT_EQ(p.Caption(), "ms");
  EXPECT_EQ(p.Value(), 100.0);
  EXPECT_EQ(p.DefaultValue(), 100.0);
  EXPECT_EQ(p.Min(), 10.0);
  EXPECT_EQ(p.Max(), 300.0);
  EXPECT_EQ(p.Index(), -1);
  EXPECT_EQ(p.Decimal(), 1);
  EXPECT_FALSE(p.Fine());
  EXPECT_FALSE(p.Stepped());
  EXPECT_EQ(p.NumSteps(), 1);
  EXPECT_EQ(p.Curve(), ctLinear);
  EXPECT_EQ(p.CurveFactor(), 1.0);
  EXPECT_EQ(p.Range(), 290.0);
}

TEST(ParameterTest, FactoryBuildsTheClassOfTheKind) {
  struct Case {
    TVSTParType kind;
    const char* text;  // display of value 1
  };
  const Case cases[] = {{ptFloat, "1.0"},          {ptDouble, "1.0000"},  {ptInt, "1"},
                        {ptBool, "on"},            {ptFltType, "LP 24 dB/Oct"},
                        {ptDstType, "Clip"},       {ptOscType, "Triangle"}};
  for (const Case& c : cases) {
    const TVSTParam d{c.kind, "X", "", 0, 0, 10, 0};
    auto p = CreateParameter(d);
    EXPECT_EQ(p->Type(), c.kind);
    p->SetValue(1);
    EXPECT_EQ(p->Display(), c.text) << int(c.kind);
  }
}

// Host value -> plain value, for stepped and continuous rows of the table.
TEST(ParameterTest, WritingTheHostValue) {
  struct Case {
    int row;
    float host;
    double value;
  };
  // Stepped rows round host × range half up: Filter 0.5 gives 1, and DistortionType 0.95 × 10 =
  // 9.5 gives 10. Continuous rows map linearly: master level at 0.5 is -60 + 0.5 × 66 = -27. Host
  // values outside 0..1 clamp to the ends.
  const Case cases[] = {
      {piFilter, 0.49f, 0},          {piFilter, 0.5f, 1},           {piFilter, 1.0f, 1},
      {piDistortionType, 0.9f, 9},   {piDistortionType, 0.95f, 10}, {piDistortionType, 1.0f, 10},
      {piCoarsePitch, 0.5f, 0},      {piCoarsePitch, 0.0f, -24},    {piCoarsePitch, 1.0f, 24},
      {piMasterLevel, 0.5f, -27},    {piMasterLevel, 0.0f, -60},    {piMasterLevel, 1.0f, 6},
      {piMasterLevel, -3.0f, -60},   {piMasterLevel, 7.5f, 6},      {piDelayModType, 0.5f, 1},
  };
  for (const Case& c : cases) {
    auto p = Row(c.row);
    p->SetVstValue(c.host);
    EXPECT_DOUBLE_EQ(p->Value(), c.value) << p->Name() << " " << c.host;
  }
}

TEST(ParameterTest, ReadingTheHostValue) {
  auto dist = Row(piDistortionType);
  dist->SetValue(5);
  // The host value is (value - min) / range: 5 / 10 = 0.5, and a master level of 0 gives 60 / 66.
  EXPECT_FLOAT_EQ(dist->GetVstValue(), 0.5f);
  auto master = Row(piMasterLevel);
  master->SetValue(0);
  EXPECT_EQ(master->GetVstValue(), static_cast<float>(60.0 / 66.0));
  // Values outside the bounds read as the ends.
  master->SetValue(100);
  EXPECT_EQ(master->GetVstValue(), 1.0f);
  master->SetValue(-100);
  EXPECT_EQ(master->GetVstValue(), 0.0f);
  // NaN reads as 0, like a value below the minimum.
  master->SetValue(std::nan(""));
  EXPECT_EQ(master->GetVstValue(), 0.0f);
}

// A value reaches the engine through the host value and back.
TEST(ParameterTest, GrainLevelRoundTripThroughTheHostValue) {
  auto p = Row(piGrainLevel);
  // The host value is a float, so the default 0 goes through float precision and comes back
  // slightly off zero. The derived gain is then 1.0000002f instead of exactly 1.
  p->SetVstValue(p->GetVstValue());
  double gain = std::exp(p->Value() * 0.11512925464970228);
  EXPECT_NE(p->Value(), 0.0);
  EXPECT_EQ(static_cast<float>(gain), 1.0000002f);
}

TEST(ParameterTest, StepCounts) {
  struct Case {
    int row;
    int steps;
  };
  // Stepped rows have round(range / step) + 1 steps: delay mod rate gives 19.99 / 0.001 + 1 =
  // 19991, and delay time gives 1998 + 1 = 1999. Continuous master level reports 1.
  const Case cases[] = {{piFilter, 2}, {piDistortionType, 11}, {piCoarsePitch, 49},
                        {piDelayModRate, 19991}, {piDelayTimeLeft, 1999}, {piMasterLevel, 1}};
  for (const Case& c : cases) {
    auto p = Row(c.row);
    auto* f = dynamic_cast<TParamFloat*>(p.get());
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->NumSteps(), c.steps) << p->Name();
  }
}

TEST(ParameterTest, StepSetterSwitchesStepping) {
  auto p = Row(piDelayTimeLeft);
  auto& f = dynamic_cast<TParamFloat&>(*p);
  f.SetStep(0);
  EXPECT_FALSE(f.Stepped());
  EXPECT_EQ(f.NumSteps(), 1);
  f.SetVstValue(0.5f);
  // With a step of 0 the row is continuous, so 0.5 maps to 2 + 999 = 1001.
  EXPECT_DOUBLE_EQ(f.Value(), 2 + 0.5 * 1998);
  f.SetStep(2);
  EXPECT_TRUE(f.Stepped());
  EXPECT_EQ(f.NumSteps(), 1000);  // round(999) + 1
}

TEST(ParameterTest, BoundChangesUseTheNewRange) {
  auto p = Row(piDelayTimeLeft);
  auto& f = dynamic_cast<TParamFloat&>(*p);
  f.SetValue(1500);
  f.SetMin(0.0001);
  f.SetMax(4);
  // The 1500 value is clamped to the new maximum, 4.
  EXPECT_EQ(f.Value(), 4.0);  // clamped by the new maximum
  f.SetStep(0);
  f.SetVstValue(1.0f);
  EXPECT_EQ(f.Value(), 4.0);
  f.SetValue(2);
  // (2 - 0.0001) / 3.9999 ≈ 0.49999 in the new range.
  EXPECT_NEAR(f.GetVstValue(), 0.49999, 1e-5);
  // Back to milliseconds: the stepped count follows the range.
  f.SetStep(1);
  f.SetMin(2);
  f.SetMax(2000);
  EXPECT_EQ(f.Value(), 2.0);
  // Restoring the ms bounds gives (2000 - 2) / 1 + 1 = 1999 steps again.
  EXPECT_EQ(f.NumSteps(), 1999);
}

TEST(ParameterTest, SameBoundDoesNotClamp) {
  auto p = Row(piPan);
  p->SetValue(250);  // loaded out of bounds: kept
  EXPECT_EQ(p->Value(), 250.0);
  // Setting the same bound leaves an out-of-range value alone. A new bound clamps it.
  p->SetMax(100);  // the same bound: nothing happens
  EXPECT_EQ(p->Value(), 250.0);
  p->SetMax(90);
  EXPECT_EQ(p->Value(), 90.0);
  p->SetValue(-250);
  p->SetMin(-90);
  EXPECT_EQ(p->Value(), -90.0);
}

TEST(ParameterTest, CopyFromTakesTheValueOnly) {
  auto a = Row(piDelayTimeLeft);
  auto b = Row(piDelayTimeLeft);
  b->SetMax(4);
  b->SetCaption("");
  b->SetValue(3);
  // Only the value travels; the bounds and caption stay the target's.
  a->CopyFrom(*b);
  EXPECT_EQ(a->Value(), 3.0);
  EXPECT_EQ(a->Max(), 2000.0);
  EXPECT_EQ(a->Caption(), "ms");
}

TEST(ParameterTest, DisplayRules) {
  SeparatorGuard sep(",");
  struct Case {
    int row;
    double value;
    const char* text;
  };
  // Values whose magnitude is 1000 or more show as whole numbers with separators, rounded half
  // away from zero. 999.96 is below 1000 before rounding and so shows one decimal. Int rows
  // truncate toward zero. Bool rows are "on" only above 0.5. Out-of-range enum values show as
  // plain numbers.
  const Case cases[] = {
      {piMasterLevel, -6, "-6.0"},
      {piMasterLevel, -27, "-27.0"},
      {piDelayWetLevel, 30, "30.0"},
      {piFilterCutoff, 1000, "1,000"},
      {piFilterCutoff, 20000, "20,000"},
      {piFilterCutoff, 999.96, "1000.0"},
      {piFilterCutoff, 1234.5, "1,235"},  // whole number, half away from zero
      {piFilterCutoff, -1500.4, "-1,500"},
      {piPan, 0.25, "0.3"},                // half away from zero
      {piPan, -0.25, "-0.3"},
      {piPan, -0.04, "0.0"},               // no sign on a zero text
      {piCoarsePitch, -24, "-24"},
      {piCoarsePitch, -1.9, "-1"},         // truncated toward zero
      {piFilter, 0.51, "on"},
      {piFilter, 0.5, "off"},
      {piDistortionType, 10, "Sine"},
      {piDistortionType, 42, "42"},        // damaged value: no table overrun
      {piFilterType, 6, "Comb +"},
      {piFilterType, -1, "-1"},
      {piDelayModType, 0, "Sine"},
  };
  for (const Case& c : cases) {
    auto p = Row(c.row);
    p->SetValue(c.value);
    EXPECT_EQ(p->Display(), c.text) << p->Name() << " " << c.value;
  }
}

TEST(ParameterTest, FineDisplayOfSmallValues) {
  auto p = Row(piDelayTimeLeft);
  p->SetFine(true);
  p->SetDecimal(3);
  struct Case {
    double value;
    const char* text;
  };
  // In fine mode a value that would show as zero at the set decimals, such as 0.0001, gets enough
  // digits to show.
  const Case cases[] = {{0.0625, "0.063"}, {0.0001, "0.0001"}, {0.5, "0.500"}, {1.5, "1.500"}, {0, "0.000"}};
  for (const Case& c : cases) {
    p->SetValue(c.value);
    EXPECT_EQ(p->Display(), c.text) << c.value;
  }
  p->SetDecimal(1);
  p->SetValue(0.0001);
  EXPECT_EQ(p->Display(), "0.0001");
  p->SetFine(false);
  // Without fine mode the same value falls back to the normal one-decimal text.
  EXPECT_EQ(p->Display(), "0.0");
}

TEST(ParameterTest, DoubleKindShowsFourDecimals) {
  const TVSTParam d{ptDouble, "X", "", 0.5, 0, 100000, 0};
  auto p = CreateParameter(d);
  // The double kind shows four decimals and no grouping even above 1000.
  EXPECT_EQ(p->Display(), "0.5000");
  p->SetValue(12345.5);
  EXPECT_EQ(p->Display(), "12345.5000");
}

TEST(ParameterTest, ThousandsUseTheSeparator) {
  {
    SeparatorGuard sep(".");
    EXPECT_EQ(FormatThousands(1000), "1.000");
    EXPECT_EQ(FormatThousands(1234567.5), "1.234.568");
  }
  EXPECT_FALSE(ThousandSeparator().empty());
}

TEST(ParameterTest, FixedPointFormatting) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  };
  // Rounding is half away from zero: 2.5 gives 3 and -2.5 gives -3. 1.005 at two decimals gives
  // 1.01.
  const Case cases[] = {{0.0625, 3, "0.063"},  {0.0625, 2, "0.06"}, {2.5, 0, "3"},     {-2.5, 0, "-3"},
                        {9.95, 1, "10.0"},     {1.005, 2, "1.01"},  {123.456, 2, "123.46"},
                        {1e-20, 2, "0.00"},    {0, 4, "0.0000"}};
  for (const Case& c : cases) EXPECT_EQ(FormatFixed(c.value, c.decimals), c.text) << c.value;
  EXPECT_EQ(FormatFixed(std::nan(""), 1), "NaN");
}

TEST(ParameterTest, OtherCurvesAreInverses) {
  const TVSTCurveType curves[] = {ctLogarithmic, ctExponential, ctFrequencyScale};
  for (TVSTCurveType c : curves) {
    const TVSTParam d{ptFloat, "X", "", 100, 20, 20000, 0};
    TParamFloat p(d);
    p.SetCurve(c);
    p.SetCurveFactor(3);
    // For each curve with factor 3, host values 0..1 stay within 20..20000 and read back to within
    // 1e-5.
    for (float x : {0.0f, 0.1f, 0.5f, 0.9f, 1.0f}) {
      p.SetVstValue(x);
      EXPECT_GE(p.Value(), 20.0);
      EXPECT_LE(p.Value(), 20000.0);
      EXPECT_NEAR(p.GetVstValue(), x, 1e-5) << int(c) << " " << x;
    }
  }
}

TEST(ParameterTest, StoredWidths) {
  // Float and double rows are stored as doubles and int rows as 32-bit integers. Bool and the enum
  // kinds take a single byte.
  EXPECT_EQ(StoredWidthOf(ptFloat), TStoredWidth::swDouble);
  EXPECT_EQ(StoredWidthOf(ptDouble), TStoredWidth::swDouble);
  EXPECT_EQ(StoredWidthOf(ptInt), TStoredWidth::swInt32);
  for (TVSTParType t : {ptBool, ptFltType, ptDstType, ptOscType}) EXPECT_EQ(StoredWidthOf(t), TStoredWidth::swByte);
}

}  // namespace
}  // namespace kelvane
