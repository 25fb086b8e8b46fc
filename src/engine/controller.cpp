/*
 * Holds each controller's last raw value together with the factor derived from it. Each Set method
 * stores Data and recomputes the factor from the current Depth, Receive or Exponential setting, so
 * a change to those settings takes effect only at the next Set call. The constructor runs
 * SetDefaults, which fills in the settings and primes the portamento, then ResetAll, which gives
 * every controller its rest value and clears the NRPN numbers. Portamento works in two steps:
 * InitPortamento computes a per-block step and start ratio on a new note, and UpdatePortamento
 * moves FreqRap from that ratio toward 1.
 */
#include "engine/controller.h"

#include <algorithm>
#include <cmath>

namespace kelvane {

namespace {

// b^e with b^0 = 1 and 0^e = 0 for e > 0.
double Pow(double b, double e) {
  // The exponent is tested first, so Pow(0, 0) gives 1.
  if (e == 0.0) return 1.0;
  if (b == 0.0) return 0.0;
  return std::pow(b, e);
}

}  // namespace

TController::TController(float sampleRate, int32_t blockSize)
    : fSampleRate(sampleRate), fBlockSize(blockSize) {
  SetDefaults();
  ResetAll();
}

void TController::SetDefaults() {
  PitchWheel.BendRange = 200;
  Expression.Receive = 1;
  Volume.Receive = 0;
  Panning.Depth = 64;
  Sustain.Receive = 1;
  FilterCutoff.Depth = 64;
  FilterQ.Depth = 64;
  Bandwidth.Depth = 64;
  Bandwidth.Exponential = 0;
  ModWheel.Depth = 80;
  ModWheel.Exponential = 0;
  FMAmp.Receive = 1;
  Portamento.Portamento = 0;
  Portamento.Receive = 1;
  Portamento.Time = 64;
  Portamento.Proportional = 0;
  Portamento.PropRate = 80;
  Portamento.PropDepth = 90;
  Portamento.PitchThresh = 3;
  Portamento.PitchThreshType = 1;
  Portamento.UpdownTimeStretch = 64;
  Portamento.NoteUsing = -1;
  Portamento.Used = 0;
  ResonanceCenter.Depth = 64;
  ResonanceBandwidth.Depth = 64;
  NRPN.Receive = 1;
  // With Portamento still off this only clears X; SetPortamento(0) then stores Data 0 and, since
  // Receive is on, keeps the glide off.
  InitPortamento(440.0f, 440.0f, false);
  SetPortamento(0);
}

void TController::ResetAll() {
  SetPitchWheel(0);
  SetExpression(127);
  SetPanning(64);
  SetFilterCutoff(64);
  SetFilterQ(64);
  SetBandWidth(64);
  SetModWheel(64);
  SetFmAmp(127);
  SetVolume(127);
  SetSustain(0);
  SetResonanceCenter(64);
  SetResonanceBw(64);
  NRPN.ParHi = -1;
  NRPN.ParLo = -1;
  NRPN.ValHi = -1;
  NRPN.ValLo = -1;
}

void TController::SetPitchWheel(int32_t value) {
  PitchWheel.Data = value;
  // Bend range is in cents; with 200, value 8192 would give 2^(200/1200) ≈ 1.1225.
  PitchWheel.RelFreq = static_cast<float>(
      Pow(2.0, (value / 8192.0 * PitchWheel.BendRange) / 1200.0));
}

void TController::SetPitchWheelBendRange(uint16_t value) {
  PitchWheel.BendRange = static_cast<int16_t>(value);
}

void TController::SetExpression(int32_t value) {
  Expression.Data = value;
  Expression.RelVolume = Expression.Receive != 0 ? static_cast<float>(value / 127.0) : 1.0f;
}

void TController::SetVolume(int32_t value) {
  Volume.Data = value;
  // Value 127 gives 1, 64 gives about 0.102, and 0 gives 0.01.
  Volume.Volume = Volume.Receive != 0
                      ? static_cast<float>(Pow(0.1, (127 - value) / 127.0 * 2.0))
                      : 1.0f;
}

void TController::SetPanning(int32_t value) {
  Panning.Data = value;
  // Value 64 is centre, 0; at Depth 64, value 0 gives -0.5 and 127 gives about 0.492.
  Panning.Pan = static_cast<float>((value / 128.0 - 0.5) * (Panning.Depth / 64.0));
}

void TController::SetSustain(int32_t value) {
  Sustain.Data = value;
  Sustain.Sustain = (Sustain.Receive != 0 && value >= 64) ? 1 : 0;
}

void TController::SetFilterCutoff(int32_t value) {
  FilterCutoff.Data = value;
  // Zero at value 64 and linear in value; at Depth 64, value 127 gives 63 * 64 / 4096 * 3.321928 ≈
  // 3.27.
  FilterCutoff.RelFreq =
      static_cast<float>((value - 64.0) * FilterCutoff.Depth / 4096.0 * 3.321928);
}

void TController::SetFilterQ(int32_t value) {
  FilterQ.Data = value;
  // At Depth 64, value 127 gives 30^(63/64) ≈ 28.5 and value 0 gives 1/30.
  FilterQ.RelQ =
      static_cast<float>(Pow(30.0, (value - 64.0) / 64.0 * (FilterQ.Depth / 64.0)));
}

void TController::SetBandWidth(int32_t value) {
  Bandwidth.Data = value;
  if (Bandwidth.Exponential != 0) {
    Bandwidth.RelBw =
        static_cast<float>(Pow(25.0, (value - 64.0) / 64.0 * (Bandwidth.Depth / 64.0)));
    return;
  }
  // At Depth 64, t = 25^((64/127)^1.5) - 1 ≈ 2.16, so value 127 gives about 3.13. Below 64 the
  // slope is 1, so value 0 reaches 0 and is raised to the 0.01 floor.
  double t = Pow(25.0, Pow(Bandwidth.Depth / 127.0, 1.5)) - 1.0;
  if (value < 64 && Bandwidth.Depth >= 64) t = 1.0;
  const double bw = (value / 64.0 - 1.0) * t + 1.0;
  Bandwidth.RelBw = static_cast<float>(std::max(bw, 0.01));
}

void TController::SetModWheel(int32_t value) {
  ModWheel.Data = value;
  if (ModWheel.Exponential != 0) {
    ModWheel.RelMod =
        static_cast<float>(Pow(25.0, (value - 64.0) / 64.0 * (ModWheel.Depth / 80.0)));
    return;
  }
  // The default Depth 80 makes t almost exactly 1, so value 127 gives about 1.98 and value 0 gives
  // 0.
  double t = Pow(25.0, 2.0 * Pow(ModWheel.Depth / 127.0, 1.5)) / 25.0;
  if (value < 64 && ModWheel.Depth >= 64) t = 1.0;
  const double mod = (value / 64.0 - 1.0) * t + 1.0;
  ModWheel.RelMod = static_cast<float>(std::max(mod, 0.0));
}

void TController::SetFmAmp(int32_t value) {
  FMAmp.Data = value;
  FMAmp.RelAmp = FMAmp.Receive != 0 ? static_cast<float>(value / 127.0) : 1.0f;
}

void TController::SetPortamento(int32_t value) {
  Portamento.Data = value;
  // With Receive off the value is still stored, but the on/off state stays as it was.
  if (Portamento.Receive != 0) Portamento.Portamento = value >= 64 ? 1 : 0;
}

void TController::SetResonanceCenter(int32_t value) {
  ResonanceCenter.Data = value;
  ResonanceCenter.RelCenter = static_cast<float>(
      Pow(3.0, (value - 64.0) / 64.0 * (ResonanceCenter.Depth / 64.0)));
}

void TController::SetResonanceBw(int32_t value) {
  ResonanceBandwidth.Data = value;
  ResonanceBandwidth.RelBw = static_cast<float>(
      Pow(1.5, (value - 64.0) / 64.0 * (ResonanceBandwidth.Depth / 127.0)));
}

void TController::SetParameterNumber(int32_t type, int32_t value) {
  switch (type) {
    // Controllers 99 and 98 select the parameter number and discard any pending value; 6 and 38
    // carry the value and are accepted only once both parameter numbers are known.
    case 99:
      NRPN.ParHi = value;
      NRPN.ValHi = -1;
      NRPN.ValLo = -1;
      break;
    case 98:
      NRPN.ParLo = value;
      NRPN.ValHi = -1;
      NRPN.ValLo = -1;
      break;
    case 6:
      if (NRPN.ParHi >= 0 && NRPN.ParLo >= 0) NRPN.ValHi = value;
      break;
    case 38:
      if (NRPN.ParHi >= 0 && NRPN.ParLo >= 0) NRPN.ValLo = value;
      break;
    default:
      break;
  }
}

int32_t TController::GetNRPN(int32_t& parhi, int32_t& parlo, int32_t& valhi,
                             int32_t& vallo) const {
  if (NRPN.Receive == 0) return 1;
  if (NRPN.ParHi < 0 || NRPN.ParLo < 0 || NRPN.ValHi < 0 || NRPN.ValLo < 0) return 1;
  parhi = NRPN.ParHi;
  parlo = NRPN.ParLo;
  valhi = NRPN.ValHi;
  vallo = NRPN.ValLo;
  return 0;
}

int32_t TController::InitPortamento(float oldfreq, float newfreq, bool legatoflag) {
  Portamento.X = 0.0f;
  // X is reset even when no glide starts, and while a glide runs a new one starts only for legato
  // notes.
  if (Portamento.Portamento == 0) return 0;
  if (Portamento.Used != 0 && !legatoflag) return 0;

  // Time 0 gives 0.02 s, 64 about 0.2 s, and 127 gives 2 s.
  double r = Pow(100.0, Portamento.Time / 127.0) / 50.0;  // seconds
  const double oldf = oldfreq;
  const double newf = newfreq;
  if (Portamento.Proportional != 0) {
    const double q = oldf > newf ? oldf / newf : newf / oldf;
    r *= Pow(q / (Portamento.PropRate / 127.0 * 3.0 + 0.05),
             Portamento.PropDepth / 127.0 * 1.6 + 0.2);
  }
  // A stretch of 64 or more shortens downward glides and 127 skips them; below 64 it shortens
  // upward glides and 0 skips them. E.g. 96 scales a downward glide by 0.1^(32/63) ≈ 0.31.
  if (Portamento.UpdownTimeStretch >= 64 && oldf > newf) {
    if (Portamento.UpdownTimeStretch == 127) return 0;
    r *= Pow(0.1, (Portamento.UpdownTimeStretch - 64) / 63.0);
  }
  if (Portamento.UpdownTimeStretch < 64 && newf > oldf) {
    if (Portamento.UpdownTimeStretch == 0) return 0;
    r *= Pow(0.1, (64 - Portamento.UpdownTimeStretch) / 64.0);
  }
  // dX is the fraction of the glide covered per block: 256-sample blocks at 44100 Hz with r = 0.2
  // s give about 0.029, so roughly 35 blocks.
  Portamento.dX = static_cast<float>(fBlockSize / (r * fSampleRate));
  Portamento.OrigFreqRap = static_cast<float>(oldf / newf);

  const double orig = Portamento.OrigFreqRap;
  const double ratio = orig >= 1.0 ? orig : 1.0 / orig;
  const double thresh = Pow(2.0, Portamento.PitchThresh / 12.0);
  // The threshold is in semitones: type 0 glides only for intervals up to it, type 1 only for
  // intervals from it upward. With the defaults 3 and 1, a whole tone (ratio 1.122 < 1.189) gets
  // no glide.
  if (Portamento.PitchThreshType == 0 && ratio - 0.00001 > thresh) return 0;
  if (Portamento.PitchThreshType == 1 && ratio + 0.00001 < thresh) return 0;

  Portamento.Used = 1;
  Portamento.FreqRap = Portamento.OrigFreqRap;
  return 1;
}

void TController::UpdatePortamento() {
  if (Portamento.Used == 0) return;
  double x = static_cast<double>(Portamento.X) + Portamento.dX;
  // Reaching the end clears Used, so later calls do nothing until the next glide starts.
  if (x > 1.0) {
    x = 1.0;
    Portamento.Used = 0;
  }
  Portamento.X = static_cast<float>(x);
  // E.g. a glide down an octave starts at FreqRap 2 and is at 1.5 halfway through.
  Portamento.FreqRap =
      static_cast<float>((1.0 - Portamento.X) * Portamento.OrigFreqRap + Portamento.X);
}

}  // namespace kelvane
