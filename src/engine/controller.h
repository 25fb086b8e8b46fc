#pragma once
// State of the MIDI performance controllers: the last 7-bit value received for
// each controller and the relative quantity derived from it. The synth feeds it
// pitch bend and controllers 11, 64 and 65 and reads back the sustain pedal.

#include <cstdint>

namespace kelvane {

struct TCtrlPitchWheel {
  int32_t Data = 0;  // -8192..8191
  int16_t BendRange = 0;  // cents
  float RelFreq = 0.0f;  // frequency factor
};

struct TCtrlExpression {
  int32_t Data = 0;
  float RelVolume = 0.0f;
  uint8_t Receive = 0;
};

struct TCtrlVolume {
  int32_t Data = 0;
  float Volume = 0.0f;
  uint8_t Receive = 0;
};

struct TCtrlPanning {
  int32_t Data = 0;
  float Pan = 0.0f;
  uint8_t Depth = 0;
};

struct TCtrlSustain {
  int32_t Data = 0;
  int32_t Sustain = 0;  // 1 on, 0 off
  uint8_t Receive = 0;
};

struct TCtrlFilterCutoff {
  int32_t Data = 0;
  float RelFreq = 0.0f;
  uint8_t Depth = 0;
};

struct TCtrlFilterQ {
  int32_t Data = 0;
  float RelQ = 0.0f;
  uint8_t Depth = 0;
};

struct TCtrlBandwidth {
  int32_t Data = 0;
  float RelBw = 0.0f;
  uint8_t Depth = 0;
  uint8_t Exponential = 0;
};

struct TCtrlModulationWheel {
  int32_t Data = 0;
  float RelMod = 0.0f;
  uint8_t Depth = 0;
  uint8_t Exponential = 0;
};

struct TCtrlFMAmplitude {
  int32_t Data = 0;
  float RelAmp = 0.0f;
  uint8_t Receive = 0;
};

struct TCtrlPortamento {
  int32_t Data = 0;
  uint8_t Portamento = 0;
  uint8_t Receive = 0;
  uint8_t Time = 0;
  uint8_t Proportional = 0;
  uint8_t PropRate = 0;
  uint8_t PropDepth = 0;
  uint8_t PitchThresh = 0;
  uint8_t PitchThreshType = 0;
  uint8_t UpdownTimeStretch = 0;
  float FreqRap = 0.0f;
  int32_t NoteUsing = 0;
  int32_t Used = 0;
  float X = 0.0f;
  float dX = 0.0f;
  float OrigFreqRap = 0.0f;
};

struct TCtrlResonanceCenter {
  int32_t Data = 0;
  float RelCenter = 0.0f;
  uint8_t Depth = 0;
};

struct TCtrlResonanceBandwidth {
  int32_t Data = 0;
  float RelBw = 0.0f;
  uint8_t Depth = 0;
};

struct TCtrlNRPN {
  int32_t ParHi = -1;
  int32_t ParLo = -1;
  int32_t ValHi = -1;
  int32_t ValLo = -1;
  uint8_t Receive = 0;
};

class TController {
 public:
  TController(float sampleRate, int32_t blockSize);

  void SetDefaults();
  void ResetAll();

  void SetPitchWheel(int32_t value);
  void SetPitchWheelBendRange(uint16_t value);
  void SetExpression(int32_t value);
  void SetVolume(int32_t value);
  void SetPanning(int32_t value);
  void SetSustain(int32_t value);
  void SetFilterCutoff(int32_t value);
  void SetFilterQ(int32_t value);
  void SetBandWidth(int32_t value);
  void SetModWheel(int32_t value);
  void SetFmAmp(int32_t value);
  void SetPortamento(int32_t value);
  void SetResonanceCenter(int32_t value);
  void SetResonanceBw(int32_t value);
  void SetParameterNumber(int32_t type, int32_t value);
  // 1 when nothing complete was received (or reception is off), else copies
  // the four numbers and answers 0.
  int32_t GetNRPN(int32_t& parhi, int32_t& parlo, int32_t& valhi, int32_t& vallo) const;

  // Prepares a glide from oldfreq to newfreq; answers 1 when one starts.
  int32_t InitPortamento(float oldfreq, float newfreq, bool legatoflag);
  void UpdatePortamento();

  float SampleRate() const { return fSampleRate; }
  int32_t BlockSize() const { return fBlockSize; }

  TCtrlPitchWheel PitchWheel;
  TCtrlExpression Expression;
  TCtrlVolume Volume;
  TCtrlPanning Panning;
  TCtrlSustain Sustain;
  TCtrlFilterCutoff FilterCutoff;
  TCtrlFilterQ FilterQ;
  TCtrlBandwidth Bandwidth;
  TCtrlModulationWheel ModWheel;
  TCtrlFMAmplitude FMAmp;
  TCtrlPortamento Portamento;
  TCtrlResonanceCenter ResonanceCenter;
  TCtrlResonanceBandwidth ResonanceBandwidth;
  TCtrlNRPN NRPN;

 private:
  float fSampleRate;
  int32_t fBlockSize;
};

}  // namespace kelvane
