#pragma once
// The grain filter of a voice: biquad low-, high- and band-pass (12 or 24 dB
// per octave), two feedback combs and three phaser-like all-pass chains.
// While it runs it calls its owner back every 5 ms of audio (continuing
// across blocks) so that the owner can recompute cutoff and resonance and call
// Setup again.
//
// The comb ring is allocated once at construction; Process allocates nothing.

#include <array>
#include <cstdint>
#include <vector>

#include "dsp/filter_type.h"

namespace kelvane {

// The owner's refresh callback: Index is the sample within the current block.
using TGetParamEvent = void (*)(void* context, int32_t Index);

class TSynthFilter {
 public:
  explicit TSynthFilter(float Samplerate);

  // Cutoff in Hz, res in dB (0 ... 30 in normal use).
  void Setup(float cutoff, float res, TFilterType aType);

  // Filters both buffers in place; nothing happens for sampleframes <= 0.
  void Process(float* BfL, float* BfR, int32_t sampleframes);

  void SetOnGetParam(TGetParamEvent event, void* context) {
    fOnGetParam = event;
    fOnGetParamContext = context;
  }
  // Binds a member function: filter.Bind<TVoice, &TVoice::FilterGetParam>(this).
  template <class T, void (T::*Method)(int32_t)>
  void Bind(T* owner) {
    SetOnGetParam([](void* c, int32_t i) { (static_cast<T*>(c)->*Method)(i); }, owner);
  }

  TFilterType Type() const { return fType; }
  int32_t Slope() const { return fSlope; }
  float SampleRate() const { return fSamplerate; }
  float Nyquist() const { return fNyquist; }
  int32_t RefreshSize() const { return fRefrSize; }
  uint32_t CombLength() const { return fMax; }
  int32_t AllPassStages() const { return fAllpasSize; }
  double Delay() const { return fDelay; }
  double SmoothedDelay() const { return fDelayR; }
  double Feedback() const { return fFeedback; }
  double Coefficient() const { return fCoeff; }
  // b0, b1, b2 and a1, a2.
  const std::array<double, 3>& Nominator() const { return fNominator; }
  const std::array<double, 2>& Denominator() const { return fDenominator; }
  double AllPassState(int channel, int stage) const {
    return channel == 0 ? fAllpasBufL[stage] : fAllpasBufR[stage];
  }
  // The cutoff as Setup last used it (after clamping).
  float Cutoff() const { return fCutoff; }

 private:
  void ProcessBiquad(float* BfL, float* BfR, int32_t n);
  void ProcessComb(float* BfL, float* BfR, int32_t n);
  void ProcessAllPass(float* BfL, float* BfR, int32_t n);

  float fSamplerate;
  [[maybe_unused]] double fSRR;  // 1 / sample rate, kept with the other rate-derived fields
  float fNyquist;
  TFilterType fType = TFilterType::ftLowPass12;
  int32_t fSlope = 0;
  std::array<double, 3> fNominator{};
  std::array<double, 2> fDenominator{};
  std::array<double, 4> fStateL{};
  std::array<double, 4> fStateR{};
  std::vector<double> fCombBufL;
  std::vector<double> fCombBufR;
  std::array<double, 8> fAllpasBufL{};
  std::array<double, 8> fAllpasBufR{};
  double fAllpasOldL = 0.0;
  double fAllpasOldR = 0.0;
  uint32_t fMax;
  uint32_t fCnt = 0;
  double fDelay = 0.0;
  double fDelayR = 0.0;
  double fCoeff = 0.0;
  int32_t fRefrSize;
  int32_t fRefrCnt = 0;
  int32_t fAllpasSize = 2;
  double fFeedback = 0.0;
  float fCutoff = 0.0f;
  TGetParamEvent fOnGetParam = nullptr;
  void* fOnGetParamContext = nullptr;
};

}  // namespace kelvane
