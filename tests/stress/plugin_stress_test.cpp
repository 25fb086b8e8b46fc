// The plug-in as a host drives it from two threads: the audio thread renders
// with note storms and automates parameters while the user-interface thread
// switches presets, applies chunks, loads the sample, edits parameters and
// reads parameter texts. Run under ThreadSanitizer.

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/folders.h"
#include "model/param_list.h"
#include "model/param_table.h"
#include "model/preset_list.h"
#include "support/plugin_bundle.h"
#include "vst/plugin.h"

namespace kelvane::test {
namespace {

using namespace kelvane::vst;

// The time info is thread_local, so the pointer returned by audioMasterGetTime stays valid for the
// calling thread even if another thread calls at the same moment.
VstIntPtr StressHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  thread_local VstTimeInfo info;
  switch (opcode) {
    case audioMasterVersion: return 2400;
    case audioMasterGetTime:
      info = {};
      info.tempo = 128.0;
      info.flags = kVstTempoValid | kVstTransportPlaying;
      return reinterpret_cast<VstIntPtr>(&info);
    default: return 0;
  }
}

// Six events, 17 frames apart, alternate note-on and note-off. Keys stay in 36 to 83 and move by 7
// each block.
void SendNotes(AEffect* e, int block, std::vector<VstMidiEvent>& storage) {
  storage.clear();
  for (int n = 0; n < 6; ++n) {
    VstMidiEvent ev{};
    ev.type = kVstMidiType;
    ev.byteSize = 24;
    ev.deltaFrames = n * 17;
    const int key = 36 + (block * 7 + n * 5) % 48;
    ev.midiData[0] = static_cast<char>((n % 2 == 0) ? 0x90 : 0x80);
    ev.midiData[1] = static_cast<char>(key);
    ev.midiData[2] = 100;
    storage.push_back(ev);
  }
  // Every fiftieth block ends with controller 123, all notes off.
  if (block % 50 == 49) {
    VstMidiEvent off{};
    off.type = kVstMidiType;
    off.byteSize = 24;
    off.midiData[0] = static_cast<char>(0xB0);
    off.midiData[1] = 123;
    storage.push_back(off);
  }
  // VstEvents ends in an array of event pointers, so the list is allocated with room for one
  // pointer per event. Both buffers stay alive until the dispatch returns.
  std::vector<char> list(sizeof(VstEvents) + sizeof(VstEvent*) * storage.size());
  auto* events = reinterpret_cast<VstEvents*>(list.data());
  events->numEvents = static_cast<VstInt32>(storage.size());
  for (size_t i = 0; i < storage.size(); ++i) events->events[i] = reinterpret_cast<VstEvent*>(&storage[i]);
  e->dispatcher(e, effProcessEvents, 0, 0, events, 0.0f);
}

TEST(PluginStress, HostThreadsMeetWithoutRaces) {
  PluginBundle bundle;
  ScriptedUi ui;
  SetFoldersBase(bundle.Base());
  auto plugin = std::make_unique<TPlugin>(&StressHost);
  AEffect* e = plugin->GetAeffect();
  constexpr int kBlock = 256;
  e->dispatcher(e, effSetBlockSize, 0, kBlock, nullptr, 0.0f);
  e->dispatcher(e, effMainsChanged, 0, 1, nullptr, 0.0f);
  // Preset switching uses round modulo Count, so the bank must hold at least 4 presets for the
  // test to switch between several of them.
  ASSERT_GE(plugin->Bank().Count(), 4);

  void* chunkData = nullptr;
  // The chunk is copied before the threads start, so case 1 keeps reapplying this same saved state
  // while the audio thread runs.
  const VstIntPtr chunkSize = e->dispatcher(e, effGetChunk, 0, 0, &chunkData, 0.0f);
  const std::vector<uint8_t> chunk(static_cast<uint8_t*>(chunkData), static_cast<uint8_t*>(chunkData) + chunkSize);

  std::atomic<bool> stop{false};
  std::atomic<int> blocks{0};
  std::thread audio([&] {
    std::vector<float> left(kBlock), right(kBlock);
    float* outputs[2] = {left.data(), right.data()};
    std::vector<VstMidiEvent> storage;
    for (int block = 0; !stop.load(); ++block) {
      SendNotes(e, block, storage);
      // Host automation on the audio thread, as many hosts deliver it.
      e->setParameter(e, (block * 3) % 46, static_cast<float>((block % 10) / 10.0));
      e->processReplacing(e, nullptr, outputs, kBlock);
      (void)e->getParameter(e, block % 47);
      blocks.fetch_add(1);
    }
  });

  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  char text[64];
  for (int round = 0; std::chrono::steady_clock::now() < until; ++round) {
    // The seven user-interface actions rotate, so each one meets the audio thread many times over
    // the 2.5 seconds.
    switch (round % 7) {
      case 0:
        plugin->SetPresetIndex(round % plugin->Bank().Count());
        break;
      case 1:
        e->dispatcher(e, effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()),
                      const_cast<uint8_t*>(chunk.data()), 0.0f);
        break;
      case 2:
        plugin->LoadSample("default.wav");
        break;
      case 3:
        // Cutoff goes from 200 upward and tempo sync toggles between 0 and 1 on each visit.
        plugin->SetEditedParameter(piFilterCutoff, 200.0 + round % 5000);
        plugin->SetEditedParameter(piDelayTempoSync, round % 2);
        break;
      case 4:
        for (int i = 0; i < 47; ++i) e->dispatcher(e, effGetParamDisplay, i, 0, text, 0.0f);
        break;
      case 5:
        plugin->Preset().EnvList().SetSelIndex(round % 18);
        plugin->Preset().SetPresetName("Stress " + std::to_string(round));
        break;
      case 6:
        // Opening and closing the editor in a row covers editor set-up and tear-down while audio
        // is rendering.
        e->dispatcher(e, effEditOpen, 0, 0, nullptr, 0.0f);
        e->dispatcher(e, effEditClose, 0, 0, nullptr, 0.0f);
        break;
    }
  }
  stop.store(true);
  audio.join();
  // More than 10 blocks shows that the audio thread kept running while the user-interface work
  // happened.
  EXPECT_GT(blocks.load(), 10);
  // Switching mains off before destroying the plug-in follows the host order of calls.
  e->dispatcher(e, effMainsChanged, 0, 0, nullptr, 0.0f);
  plugin.reset();
}

}  // namespace
}  // namespace kelvane::test
