// One thread renders with note storms while other threads automate every
// parameter, edit and publish envelopes, replace the sample and the tuning and
// collect what the audio thread let go of. Run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "core/sample_frames.h"
#include "engine/synth.h"
#include "engine/synth_host.h"
#include "model/env_list.h"

namespace kelvane {
namespace {

// The tempo answered changes on each call and is marked invalid on every seventh call, so the
// synth sees both valid and missing tempos while it renders.
class TStressHost : public TSynthHost {
 public:
  bool GetHostTempo(double& bpm) override {
    // bpm cycles through 90 to 149, one step per call.
    bpm = 90.0 + (fCalls++ % 60);
    return (fCalls % 7) != 0;
  }
  void ControllerParametersChanged() override { Notices.fetch_add(1, std::memory_order_relaxed); }
  std::atomic<int> Notices{0};

 private:
  // This counter is only touched from the audio thread that calls GetHostTempo, so it is not
  // atomic.
  int fCalls = 0;  // audio thread only
};

// The sample is a sine at the given level with the right channel inverted. Count and the frame
// buffer are both set to the requested number of frames.
TStereoData MakeSample(int32_t frames, float level) {
  std::vector<TStereo> v(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    const float x = level * static_cast<float>(std::sin(i * 0.01));
    v[static_cast<size_t>(i)] = TStereo{x, -x};
  }
  TStereoData d;
  d.Count = frames;
  d.Ratio = 1.0;
  d.Frames = TSampleFrames::Make(v);
  return d;
}

TEST(EngineStress, RenderWhileOtherThreadsChangeEverything) {
  constexpr int32_t kBlock = 256;
  TStressHost host;
  TSynth synth(host, 44100.0f, kBlock);
  TEnvList envelopes(44100.0f);
  envelopes.AddSynthEnvelopes();
  synth.SetEnvelopes(envelopes);
  synth.SetSample(MakeSample(20000, 0.5f));
  // ApplyPending runs before any thread starts, so the first rendered block already has the
  // envelopes and the sample.
  synth.ApplyPending();

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  const auto duration = std::chrono::milliseconds(1500);

  std::thread audio([&] {
    std::vector<float> l(kBlock), r(kBlock);
    uint32_t seed = 1;
    auto next = [&seed] {
      // A linear congruential generator keeps the event storm reproducible without shared state,
      // and the shift drops the weakest low bits.
      seed = seed * 1664525u + 1013904223u;
      return seed >> 8;
    };
    while (!stop.load(std::memory_order_relaxed)) {
      TMidiEvent events[24];
      int count = 0;
      for (int i = 0; i < 20; ++i) {
        TMidiEvent& e = events[count++];
        // Delta frames go up to kBlock+39, so some events fall past the end of the block.
        e.DeltaFrames = static_cast<int32_t>(next() % (kBlock + 40));
        const uint32_t kind = next() % 10;
        // The kinds are split 5 to 3 to 2: note-on for kinds 0-4, note-off for 5-7 and controller
        // for 8-9.
        e.Data[0] = static_cast<uint8_t>(kind < 5 ? 0x90 : kind < 8 ? 0x80 : 0xB0);
        e.Data[1] = static_cast<uint8_t>(kind < 8 ? 30 + next() % 60 : (next() % 2 ? 64 : 20 + next() % 15));
        e.Data[2] = static_cast<uint8_t>(next() % 128);
      }
      // About one block in 50 adds controller 123, all notes off. That can make 21 events, which
      // fits in the 24 slots.
      if (next() % 50 == 0) {
        TMidiEvent& e = events[count++];
        e.Data[0] = 0xB0;
        e.Data[1] = 123;
      }
      synth.ProcessEvents(events, count);
      synth.Process(l.data(), r.data(), kBlock);
      for (int i = 0; i < kBlock; ++i) ASSERT_TRUE(std::isfinite(l[static_cast<size_t>(i)]));
      blocks.fetch_add(1, std::memory_order_relaxed);
    }
  });

  std::thread automation([&] {
    uint32_t k = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      for (int i = 0; i < TSynth::kParamCount; ++i) {
        // The value steps through 0 to 1 in hundredths, with a different phase for each parameter
        // and each sweep.
        const float v = static_cast<float>(((k * 31 + static_cast<uint32_t>(i) * 17) % 101) / 100.0);
        synth.SetParameter(i, v, (k + static_cast<uint32_t>(i)) % 5 == 0);
      }
      ++k;
      std::this_thread::yield();
    }
  });

  std::thread ui([&] {
    int round = 0;
    while (!stop.load(std::memory_order_relaxed)) {
      // This edits envelopes 1 to 17 in turn, then publishes the whole list while the audio thread
      // reads the previous one.
      TEnvelope& env = envelopes.GetEnvelope(1 + round % 17);
      env.SetUsed(round % 3 != 0);
      TEnvNode node = env.GetNode(1);
      node.Value = (round % 10) / 10.0;
      env.SetNode(1, node);
      env.SetTempoSync(round % 4 == 0);
      synth.SetEnvelopes(envelopes);
      if (round % 5 == 0) synth.SetSample(MakeSample(1000 + (round % 7) * 3000, 0.3f));
      // An empty TStereoData is set too, so removing the sample is exercised alongside replacing
      // it.
      if (round % 7 == 0) synth.SetSample(TStereoData{});
      if (round % 3 == 0) {
        TTuningSnapshot t;
        t.BaseFreq = 8.0 + (round % 5) * 0.1;
        synth.SetTuning(t);
      }
      synth.TakeControllerChanges([](int, float) {});
      (void)synth.PeakMeter(0);
      (void)synth.Tempo();
      // The UI thread frees what the audio thread has released, which is the hand-over this test
      // stresses.
      synth.CollectGarbage();
      ++round;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  std::this_thread::sleep_for(duration);
  stop.store(true);
  audio.join();
  automation.join();
  ui.join();
  // A last collection after all joins frees whatever was released during the final blocks.
  synth.CollectGarbage();
  EXPECT_GT(blocks.load(), 0);
}

}  // namespace
}  // namespace kelvane
