/*
 * Test fixture for synth tests. It builds a TSynth on a counting TTestHost, installs the default
 * envelopes and a 44100-frame constant sample, and pushes every parameter's current value through
 * the host path once. Set, the MIDI helpers and Render then drive the synth as a host would. Set
 * applies its change at once by calling ApplyPending after posting.
 */
#pragma once
// A synth in a test host: 44100 Hz, blocks of 512, the table's default
// preset, the synth's default envelopes and a constant sample.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/sample_frames.h"
#include "engine/synth.h"
#include "engine/synth_host.h"
#include "model/env_list.h"

namespace kelvane::testing {

// Parameter rows the tests use.
enum : int {
  // Row indices into the synth's parameter table, passed to Set, ParamValue and SetParameter.
  kMasterLevel = 0,
  kGrainLevel = 1,
  kPan = 3,
  kPanRandom = 4,
  kDuration = 6,
  kDurationRandom = 7,
  kInteronset = 8,
  kInteronsetRandom = 9,
  kCoarsePitch = 17,
  kFilter = 19,
  kFilterCutoff = 20,
  kFilterResonance = 21,
  kFilterType = 22,
  kFilterLink = 23,
  kDelay = 24,
  kDelayTempoSync = 25,
  kDelayTimeLeft = 26,
  kDelayTimeRight = 27,
  kReverb = 36,
};

class TTestHost : public TSynthHost {
 public:
  // Counts each query; with HasTempo false it reports no tempo and leaves bpm untouched.
  bool GetHostTempo(double& bpm) override {
    ++TempoQueries;
    if (!HasTempo) return false;
    bpm = Tempo;
    return true;
  }
  // Counts notices, so tests can check how many event batches changed parameters.
  void ControllerParametersChanged() override { ++ControllerNotices; }

  bool HasTempo = false;
  double Tempo = 120.0;
  int TempoQueries = 0;
  int ControllerNotices = 0;
};

inline TStereoData ConstantSample(int32_t frames, float value = 0.5f) {
  // Every frame holds the same value in both channels, so a voice reading it yields a steady
  // signal.
  std::vector<TStereo> data(static_cast<size_t>(frames), TStereo{value, value});
  TStereoData d;
  d.Count = frames;
  d.Ratio = 1.0;
  d.Frames = TSampleFrames::Make(data);
  return d;
}

class SynthFixture : public ::testing::Test {
 protected:
  static constexpr int32_t kBlock = 512;

  // synth is built before envelopes because of member order, so envelopes are filled and handed
  // over in the constructor body.
  SynthFixture() : synth(host, 44100.0f, kBlock), envelopes(44100.0f) {
    envelopes.AddSynthEnvelopes();
    synth.SetEnvelopes(envelopes);
    synth.SetSample(ConstantSample(44100));
    for (int i = 0; i < TSynth::kParamCount; ++i) {
      // Converting each plain value to its host value and posting it sends every parameter through
      // the path a host uses; ApplyPending then makes them all take effect together.
      synth.SetParameter(i, synth.HostValue(i, synth.ParamValue(i)));
    }
    synth.ApplyPending();
  }

  void Set(int index, double plain, bool fromEditor = false) {
    synth.SetParameter(index, synth.HostValue(index, plain), fromEditor);
    synth.ApplyPending();
  }

  void Midi(uint8_t status, uint8_t d1, uint8_t d2, int32_t delta = 0) {
    TMidiEvent e;
    e.DeltaFrames = delta;
    e.Data[0] = status;
    e.Data[1] = d1;
    e.Data[2] = d2;
    // Each helper call is one event batch holding a single event.
    synth.ProcessEvents(&e, 1);
  }
  void NoteOn(int key, int velocity = 100, int32_t delta = 0) {
    Midi(0x90, static_cast<uint8_t>(key), static_cast<uint8_t>(velocity), delta);
  }
  void NoteOff(int key, int32_t delta = 0) {
    Midi(0x80, static_cast<uint8_t>(key), 0, delta);
  }
  void CC(int number, int value) {
    Midi(0xB0, static_cast<uint8_t>(number), static_cast<uint8_t>(value));
  }

  void Render(int blocks = 1) {
    for (int b = 0; b < blocks; ++b) synth.Process(left.data(), right.data(), kBlock);
  }
  // Renders until slot's voice is gone (at most maxBlocks).
  bool RenderUntilFree(int slot, int maxBlocks = 400) {
    for (int b = 0; b < maxBlocks; ++b) {
      if (synth.ToneItem(slot).Status == TNoteStatus::nsOff) return true;
      Render();
    }
    return synth.ToneItem(slot).Status == TNoteStatus::nsOff;
  }

  TTestHost host;
  TSynth synth;
  TEnvList envelopes;
  std::vector<float> left = std::vector<float>(kBlock), right = std::vector<float>(kBlock);
};

}  // namespace kelvane::testing
