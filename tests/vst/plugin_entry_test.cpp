// What a host sees when it loads the built plug-in through its C entry point.

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "support/plugin_bundle.h"

namespace kelvane::test {
namespace {

using namespace kelvane::vst;

// bundle must be declared before host, because members are initialized in declaration order and
// host binds to the TestHost that bundle owns.
class PluginEntry : public ::testing::Test {
 protected:
  PluginBundle bundle;
  TestHost& host = bundle.Host();
};

TEST_F(PluginEntry, ExportsOnlyTheEntryPoints) {
  // Lists the dynamic symbols that the built library defines; this needs nm to be on the path and
  // popen to be available.
  const std::string cmd = "nm -D --defined-only '" + bundle.LibraryPath() + "'";
  FILE* pipe = popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::set<std::string> symbols;
  char line[512];
  while (fgets(line, sizeof(line), pipe)) {
    char type[8], name[400];
    unsigned long long addr;
    // Only lines that parse into address, type and name are counted; the widths 7 and 399 leave
    // room for the terminators of type and name.
    if (sscanf(line, "%llx %7s %399s", &addr, type, name) == 3) symbols.insert(name);
  }
  pclose(pipe);
  // The export set must be exactly these three entry points and nothing else.
  EXPECT_EQ(symbols, (std::set<std::string>{"VSTPluginMain", "VstPluginMain", "main"}));
}

TEST_F(PluginEntry, DescriptorAsTheHostReadsIt) {
  // All three entry points must produce the same descriptor, and each instance is closed before
  // the next entry point is tried.
  for (const char* entry : {"VSTPluginMain", "main", "VstPluginMain"}) {
    AEffect* e = host.Create(entry);
    ASSERT_NE(e, nullptr) << entry;
    EXPECT_EQ(e->magic, 0x56737450);
    EXPECT_EQ(e->numPrograms, 0);
    EXPECT_EQ(e->numParams, 47);
    EXPECT_EQ(e->numInputs, 2);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->flags, 0x131);
    // The four characters are packed with the first one in the top byte.
    EXPECT_EQ(e->uniqueID, ('K' << 24) | ('L' << 16) | ('V' << 8) | 'N');
    EXPECT_EQ(e->version, 2200);
    EXPECT_EQ(e->initialDelay, 0);
    EXPECT_FLOAT_EQ(e->ioRatio, 1.0f);
    EXPECT_NE(e->processReplacing, nullptr);
    EXPECT_EQ(e->processDoubleReplacing, nullptr);
    host.Close(e);
  }
}

// VersionAnswer is the test host's reply to the version query; a reply of 0 must yield no instance
// and 1 must yield one.
TEST_F(PluginEntry, HostVersionZeroGetsNoPlugin) {
  host.VersionAnswer = 0;
  EXPECT_EQ(host.Create(), nullptr);
  host.VersionAnswer = 1;
  AEffect* e = host.Create();
  ASSERT_NE(e, nullptr);
  host.Close(e);
}

// The two instances must not share a descriptor or object, and closing a must leave b answering
// the dispatcher.
TEST_F(PluginEntry, TwoInstancesInOneProcess) {
  AEffect* a = host.Create();
  AEffect* b = host.Create();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_NE(a->object, b->object);
  host.Close(a);
  EXPECT_EQ(host.Dispatch(b, effGetPlugCategory), 2);
  host.Close(b);
}

// effCanBeAutomated answers 1 from index 0 through 46 and 0 at 47, the first index past the 47
// parameters.
TEST_F(PluginEntry, OpcodeAnswers) {
  AEffect* e = host.Create();
  ASSERT_NE(e, nullptr);
  struct Case {
    const char* name;
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr expected;
  } cases[] = {
      {"category", effGetPlugCategory, 0, 2},
      {"vendor version", effGetVendorVersion, 0, 2200},
      {"vst version", effGetVstVersion, 0, 2400},
      {"vu", effGetVu, 0, 0},
      {"program", effGetProgram, 0, 0},
      {"automatable first", effCanBeAutomated, 0, 1},
      {"automatable last", effCanBeAutomated, 46, 1},
      {"automatable outside", effCanBeAutomated, 47, 0},
      {"begin program", effBeginSetProgram, 0, 1},
      {"end program", effEndSetProgram, 0, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(host.Dispatch(e, c.opcode, c.index), c.expected) << c.name;

  struct CanDoCase {
    const char* text;
    VstIntPtr expected;
  } canDo[] = {{"receiveVstEvents", 1}, {"receiveVstMidiEvent", 1}, {"sendVstMidiEvent", -1},
               {"bypass", -1}, {"", -1}};
  // Unsupported capability texts, the empty one included, answer -1 rather than 0.
  for (const CanDoCase& c : canDo)
    EXPECT_EQ(host.Dispatch(e, effCanDo, 0, 0, const_cast<char*>(c.text)), c.expected) << c.text;

  EXPECT_EQ(host.Text(e, effGetEffectName), "Kelvane");
  EXPECT_EQ(host.Text(e, effGetVendorString), "Halden Works");
  EXPECT_EQ(host.Text(e, effGetProductString), "Kelvane");
  host.Close(e);
}

TEST_F(PluginEntry, OutputPins) {
  AEffect* e = host.Create();
  ASSERT_NE(e, nullptr);
  for (int pin = 0; pin < 3; ++pin) {
    VstPinProperties props;
    // Filling with 0x5A shows which bytes the plug-in writes: for pins 0 and 1 only the label and
    // flags, and for pin 2 nothing at all.
    std::memset(&props, 0x5A, sizeof(props));
    const VstIntPtr answer = host.Dispatch(e, effGetOutputProperties, pin, 0, &props);
    if (pin < 2) {
      EXPECT_EQ(answer, 1);
      EXPECT_STREQ(props.label, pin == 0 ? "KLVN 1" : "KLVN 2");
      EXPECT_EQ(props.flags, kVstPinIsActive | kVstPinIsStereo);
      EXPECT_EQ(static_cast<unsigned char>(props.shortLabel[0]), 0x5A) << "other fields stay as the host gave them";
    } else {
      EXPECT_EQ(answer, 0);
      EXPECT_EQ(static_cast<unsigned char>(props.label[0]), 0x5A) << "nothing written for pin 2";
    }
  }
  host.Close(e);
}

TEST_F(PluginEntry, EditorRectWithoutEditorOrDisplay) {
  AEffect* e = host.Create();
  ASSERT_NE(e, nullptr);
  ERect* rect = nullptr;
  // The plug-in stores a rectangle pointer through the passed address; the size is 656 by 531,
  // with or without a display.
  EXPECT_EQ(host.Dispatch(e, effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, 531);
  EXPECT_EQ(rect->right, 656);
  host.Close(e);
}

TEST_F(PluginEntry, EditorOpenAndCloseWithoutWindowSystem) {
  AEffect* e = host.Create();
  ASSERT_NE(e, nullptr);
  // With a null window, opening twice answers 1 both times, and the three closes below must not
  // fail.
  EXPECT_EQ(host.Dispatch(e, effEditOpen, 0, 0, nullptr), 1);
  EXPECT_EQ(host.Dispatch(e, effEditOpen, 0, 0, nullptr), 1);
  host.Dispatch(e, effEditIdle);
  host.Dispatch(e, effEditClose);
  host.Dispatch(e, effEditClose);
  host.Dispatch(e, effEditClose);  // one close too many is harmless
  host.Close(e);
}

TEST_F(PluginEntry, MainsChangedAsksForMidi) {
  AEffect* e = host.Create();
  ASSERT_NE(e, nullptr);
  // The log is cleared so only host calls made while the instance is switched on are inspected.
  host.ClearLog();
  host.Dispatch(e, effMainsChanged, 0, 1);
  const auto seen = host.OpcodesSeen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), audioMasterWantMidi), seen.end());
  host.Dispatch(e, effMainsChanged, 0, 0);
  host.Close(e);
}

TEST_F(PluginEntry, BypassedInstrumentIsSilent) {
  AEffect* e = host.Create();
  ASSERT_NE(e, nullptr);
  // Rate, block size and mains-on come before bypass, so the silence is due to bypass and not to
  // an unprepared instance.
  host.Dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
  host.Dispatch(e, effSetBlockSize, 0, 512);
  host.Dispatch(e, effMainsChanged, 0, 1);
  EXPECT_EQ(host.Dispatch(e, effSetBypass, 0, 1), 1);
  host.SendMidi(e, {{0x90, 60, 100, 0}});
  std::vector<float> left, right;
  for (int block = 0; block < 8; ++block) {
    host.Render(e, left, right, 512);
    // Every sample of eight 512-frame blocks after a note on must be exactly zero.
    for (int i = 0; i < 512; ++i) {
      ASSERT_EQ(left[i], 0.0f);
      ASSERT_EQ(right[i], 0.0f);
    }
  }
  host.Close(e);
}

TEST_F(PluginEntry, ProcessEventsAnswersOneAlsoWithoutEvents) {
  AEffect* e = host.Create();
  ASSERT_NE(e, nullptr);
  // An event list with no events must still be acknowledged with 1.
  VstEvents none{};
  EXPECT_EQ(host.Dispatch(e, effProcessEvents, 0, 0, &none), 1);
  host.Close(e);
}

}  // namespace
}  // namespace kelvane::test
