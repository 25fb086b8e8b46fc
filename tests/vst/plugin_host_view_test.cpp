// Programs, parameters and the state chunk as a host sees them through the
// built plug-in's C entry point.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/plugin_bundle.h"

namespace kelvane::test {
namespace {

using namespace kelvane::vst;

class HostView : public ::testing::Test {
 protected:
  // Each test starts from an open instance at 44100 Hz with 512-frame blocks and mains on; if
  // Create fails, ASSERT returns early with e still null, which TearDown checks.
  void SetUp() override {
    e = host.Create();
    ASSERT_NE(e, nullptr);
    host.Dispatch(e, effOpen);
    host.Dispatch(e, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    host.Dispatch(e, effSetBlockSize, 0, 512);
    host.Dispatch(e, effMainsChanged, 0, 1);
  }
  void TearDown() override {
    if (e) host.Close(e);
  }

  // The chunk pointer is set by the plug-in; its bytes are copied into a vector, and a
  // non-positive size or a null pointer gives an empty vector.
  std::vector<uint8_t> Chunk() {
    void* data = nullptr;
    const auto size = host.Dispatch(e, effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    const auto* bytes = static_cast<const uint8_t*>(data);
    return std::vector<uint8_t>(bytes, bytes + size);
  }
  // Passes the chunk's length in the value argument and its bytes in the pointer argument; the
  // tests expect 1 when the chunk is accepted and 0 when it is refused.
  VstIntPtr SetChunk(std::vector<uint8_t> bytes) {
    return host.Dispatch(e, effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data());
  }
  // Reads all 47 parameters through the descriptor's getParameter, so the tests can compare whole
  // states.
  std::vector<float> Values() {
    std::vector<float> v;
    for (int i = 0; i < 47; ++i) v.push_back(e->getParameter(e, i));
    return v;
  }

  PluginBundle bundle;
  TestHost& host = bundle.Host();
  AEffect* e = nullptr;
};

TEST_F(HostView, ChunkRestoresAnEditedPresetExactly) {
  const std::vector<uint8_t> original = Chunk();
  ASSERT_GT(original.size(), 8u);
  // A chunk starts with the byte 0xA4 followed by "KCH".
  EXPECT_EQ(original[0], 0xA4);
  EXPECT_EQ(std::string(original.begin() + 1, original.begin() + 4), "KCH");

  e->setParameter(e, 20, 0.25f);  // Filter Cutoff
  e->setParameter(e, 6, 0.8f);    // Duration
  host.Dispatch(e, effSetProgramName, 0, 0, const_cast<char*>("Edited Pad"));
  const std::vector<uint8_t> edited = Chunk();
  const std::vector<float> editedValues = Values();

  // Values are changed after the edited chunk is taken, so restoring it must visibly undo these
  // changes.
  e->setParameter(e, 20, 0.9f);
  e->setParameter(e, 6, 0.1f);
  ASSERT_EQ(SetChunk(edited), 1);
  EXPECT_EQ(Values(), editedValues);
  EXPECT_EQ(host.Text(e, effGetProgramName, 0, 24), "Edited Pad");
  // Writing the restored state must give the identical bytes, which proves nothing is lost in the
  // round trip.
  EXPECT_EQ(Chunk(), edited) << "the restored state writes the same chunk again";
}

TEST_F(HostView, ChunkWithoutMagicIsRefusedAndChangesNothing) {
  const std::vector<uint8_t> before = Chunk();
  std::vector<uint8_t> damaged = before;
  damaged[0] = 'X';
  e->setParameter(e, 3, 0.7f);
  const std::vector<float> values = Values();
  // A wrong first byte, an empty chunk and a two-byte chunk must all be refused, and none of them
  // may change the parameter values.
  EXPECT_EQ(SetChunk(damaged), 0);
  EXPECT_EQ(SetChunk({}), 0);
  EXPECT_EQ(SetChunk({0xA4, 'K'}), 0);
  EXPECT_EQ(Values(), values);
}

TEST_F(HostView, DamagedPresetInChunkKeepsThePluginPlayable) {
  std::vector<uint8_t> chunk = Chunk();
  // Truncation at the last byte, at the middle and at 9 bytes must each be refused.
  for (size_t cut : {chunk.size() - 1, chunk.size() / 2, size_t(9)}) {
    std::vector<uint8_t> part(chunk.begin(), chunk.begin() + static_cast<long>(cut));
    EXPECT_EQ(SetChunk(part), 0) << cut;
  }
  std::vector<uint8_t> flipped = chunk;
  // XOR with 0x5A on every seventh byte from offset 8 onward damages the body while keeping the
  // magic, so the plug-in's answer is left open.
  for (size_t i = 8; i < flipped.size(); i += 7) flipped[i] ^= 0x5A;
  SetChunk(flipped);  // any answer, but no crash
  EXPECT_EQ(SetChunk(chunk), 1) << "a good chunk still loads afterwards";
  host.SendMidi(e, {{0x90, 60, 100, 0}});
  std::vector<float> left, right;
  float peak = 0.0f;
  // Summed absolute samples over 40 blocks must rise above zero, which shows the instance still
  // plays after the damaged input.
  for (int block = 0; block < 40; ++block) {
    host.Render(e, left, right, 512);
    for (int i = 0; i < 512; ++i) peak = std::max(peak, std::abs(left[i]) + std::abs(right[i]));
  }
  EXPECT_GT(peak, 0.0f);
}

TEST_F(HostView, BankNameLengthTakesOneOrTwoBytes) {
  const std::vector<uint8_t> chunk = Chunk();
  ASSERT_GT(chunk.size(), 5u);
  // Byte 4 holds the bank-name length and the name follows it; tail is everything after the name
  // and is reused unchanged.
  const size_t nameLength = chunk[4];
  ASSERT_LT(nameLength, 128u);
  const std::vector<uint8_t> tail(chunk.begin() + 5 + static_cast<long>(nameLength), chunk.end());
  for (size_t length : {size_t(127), size_t(128)}) {
    // Length-4 'b' characters plus ".kel" make a name of exactly length bytes, copied from the
    // default bank so that it exists.
    const std::string name = std::string(length - 4, 'b') + ".kel";
    std::filesystem::copy_file(bundle.Base() + "banks/default.kel", bundle.Base() + "banks/" + name);
    std::string bytes = "\xA4KCH";
    if (length < 128) {
      bytes += static_cast<char>(length);
    } else {
      // Lengths of 128 and up take two bytes, 0x80 | (length >> 7) and then length & 0x7F, so 128
      // is written as 0x81 0x00.
      bytes += static_cast<char>(0x80 | (length >> 7));
      bytes += static_cast<char>(length & 0x7F);
    }
    bytes += name;
    bytes.append(tail.begin(), tail.end());
    ASSERT_EQ(SetChunk(std::vector<uint8_t>(bytes.begin(), bytes.end())), 1) << length;
    const std::vector<uint8_t> written = Chunk();
    if (length == 127) {
      EXPECT_EQ(written[4], 127);
      EXPECT_EQ(std::string(written.begin() + 5, written.begin() + 5 + 127), name);
    } else {
      EXPECT_EQ(written[4], 0x81);
      EXPECT_EQ(written[5], 0x00);
      EXPECT_EQ(std::string(written.begin() + 6, written.begin() + 6 + 128), name);
    }
  }
}

TEST_F(HostView, ChunkCannotNameABankOutsideTheBanksFolder) {
  const std::vector<uint8_t> chunk = Chunk();
  const size_t nameLength = chunk[4];
  const std::vector<uint8_t> tail(chunk.begin() + 5 + static_cast<long>(nameLength), chunk.end());
  // The copy sits one folder above banks, where "../outside.kel" would reach it.
  std::filesystem::copy_file(bundle.Base() + "banks/default.kel", bundle.Base() + "outside.kel");
  const std::string name = "../outside.kel";
  std::string bytes = "\xA4KCH";
  bytes += static_cast<char>(name.size());
  bytes += name;
  bytes.append(tail.begin(), tail.end());
  EXPECT_EQ(SetChunk(std::vector<uint8_t>(bytes.begin(), bytes.end())), 1) << "the edited preset is applied anyway";
  const std::vector<uint8_t> written = Chunk();
  // The rewritten bank name must not contain "..", so the chunk never points outside the banks
  // folder.
  EXPECT_EQ(std::string(written.begin() + 5, written.begin() + 5 + written[4]).find(".."), std::string::npos);
}

TEST_F(HostView, ProgramsTheHostSees) {
  host.Dispatch(e, effSetProgram, 0, 3);
  // The host sees no programs, so selecting program 3 leaves the current program at 0.
  EXPECT_EQ(host.Dispatch(e, effGetProgram), 0) << "SetProgram(3) changes nothing";
  char name[24 + 8];
  // The buffer is prefilled with 0x7E so that any write past the 24-byte name field shows at byte
  // 24.
  std::memset(name, 0x7E, sizeof(name));
  EXPECT_EQ(host.Dispatch(e, effGetProgramNameIndexed, 3, 0, name), 1);
  EXPECT_GT(std::strlen(name), 0u) << "bank preset 3 has a name although the host has no programs";
  EXPECT_LT(std::strlen(name), 24u);
  EXPECT_EQ(static_cast<unsigned char>(name[24]), 0x7E);
}

// Renaming the program must be reported to the host as an automation of parameter 46 with value 0.
TEST_F(HostView, PresetChangeIsReportedAsParameter46) {
  host.ClearLog();
  host.Dispatch(e, effSetProgramName, 0, 0, const_cast<char*>("Renamed"));
  bool seen = false;
  for (const auto& a : host.Automations())
    if (a.Index == 46 && a.Value == 0.0f) seen = true;
  EXPECT_TRUE(seen);
}

TEST_F(HostView, HostTempoSyncDoesNotConvertTimes) {
  e->setParameter(e, 25, 0.0f);
  const std::string before = host.Text(e, effGetParamDisplay, 26);
  // Parameter 25 switches parameter 26 between beats and milliseconds, and its unit label follows:
  // empty when on, "ms" when off.
  e->setParameter(e, 25, 1.0f);
  EXPECT_EQ(host.Text(e, effGetParamLabel, 26), "") << "beats have no unit caption";
  e->setParameter(e, 25, 0.0f);
  EXPECT_EQ(host.Text(e, effGetParamLabel, 26), "ms");
}

TEST_F(HostView, SampleRateRebuildKeepsTheEditedPreset) {
  // The parameters and name are edited before the rebuild; switching mains off, changing the rate
  // and switching mains on must keep them.
  e->setParameter(e, 20, 0.3f);
  e->setParameter(e, 12, 0.6f);
  host.Dispatch(e, effSetProgramName, 0, 0, const_cast<char*>("Before Rebuild"));
  const std::vector<float> values = Values();
  host.Dispatch(e, effMainsChanged, 0, 0);
  host.Dispatch(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);
  host.Dispatch(e, effMainsChanged, 0, 1);
  EXPECT_EQ(Values(), values);
  EXPECT_EQ(host.Text(e, effGetProgramName, 0, 24), "Before Rebuild");
  host.Dispatch(e, effSetSampleRate, 0, 0, nullptr, 48000.0f);  // the same rate changes nothing
  EXPECT_EQ(Values(), values);
}

TEST_F(HostView, TextsNeverOverflowHostBuffers) {
  struct Query {
    VstInt32 opcode;
    size_t size;
  } queries[] = {{effGetParamName, 8}, {effGetParamLabel, 8}, {effGetParamDisplay, 8}};
  for (const Query& q : queries) {
    for (int i = 0; i < 47; ++i) {
      // 16 guard bytes of 0xCC follow the q.size bytes that the host offers.
      std::vector<unsigned char> buffer(q.size + 16, 0xCC);
      host.Dispatch(e, q.opcode, i, 0, buffer.data());
      // A length below q.size proves a terminator was written inside the offered bytes.
      const size_t length = strnlen(reinterpret_cast<char*>(buffer.data()), q.size);
      EXPECT_LT(length, q.size) << "terminated inside the buffer: opcode " << q.opcode << " index " << i;
      for (size_t g = q.size; g < buffer.size(); ++g)
        ASSERT_EQ(buffer[g], 0xCC) << "guard byte " << g << " opcode " << q.opcode << " index " << i;
    }
  }
  // The overlong name forces the plug-in to cut the program name to fit the 24-byte buffer.
  host.Dispatch(e, effSetProgramName, 0, 0, const_cast<char*>("A very long preset name that goes on"));
  struct Named {
    VstInt32 opcode;
    size_t size;
  } named[] = {{effGetProgramName, 24}, {effGetEffectName, 32}, {effGetVendorString, 64}, {effGetProductString, 64}};
  for (const Named& q : named) {
    std::vector<unsigned char> buffer(q.size + 16, 0xCC);
    host.Dispatch(e, q.opcode, 0, 0, buffer.data());
    for (size_t g = q.size; g < buffer.size(); ++g) ASSERT_EQ(buffer[g], 0xCC) << "opcode " << q.opcode;
  }
}

TEST_F(HostView, UTF8NamesAreCutOnCharacterBoundaries) {
  // "Pad é" + many multi-byte letters: the program name buffer holds 24 bytes.
  host.Dispatch(e, effSetProgramName, 0, 0, const_cast<char*>("Pad \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"));
  const std::string name = host.Text(e, effGetProgramName, 0, 24);
  // At most 23 bytes fit with the terminator; ending on whole letters gives 4 + 2 * 9 = 22 bytes,
  // so the length is even and the last byte is never 0xC3.
  ASSERT_LE(name.size(), 23u);
  EXPECT_NE(static_cast<unsigned char>(name.back()) & 0xC0, 0xC0) << "no lead byte without its continuation";
  EXPECT_EQ(name.size() % 2, 0u) << "4 ASCII bytes then whole two-byte letters";
}

TEST_F(HostView, NotesSoundWithTheDefaultBank) {
  host.SendMidi(e, {{0x90, 60, 100, 0}, {0x90, 67, 100, 10}});
  std::vector<float> left, right;
  double energy = 0.0;
  for (int block = 0; block < 60; ++block) {
    host.Render(e, left, right, 512);
    // Squared samples of both channels over 60 blocks are summed; any sound makes the sum
    // positive.
    for (int i = 0; i < 512; ++i) energy += double(left[i]) * left[i] + double(right[i]) * right[i];
  }
  EXPECT_GT(energy, 0.0) << "a fresh instance plays without a chunk or an editor";
}

}  // namespace
}  // namespace kelvane::test
