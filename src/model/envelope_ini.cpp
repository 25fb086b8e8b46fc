/*
 * Writes the synth's 18 envelope slots into a text preset, one section per slot, and reads them
 * back. Reading turns each section into a TEnvRecord and hands it to ApplyEnvRecord, the same step
 * the binary stream uses. The slot therefore keeps its own type and takes the stored flags and
 * tables. Slots are applied one by one as they are read.
 */
#include "model/envelope_ini.h"

#include <string>

#include "model/envelope_stream.h"
#include "model/preset_format.h"

namespace kelvane {

namespace {

std::string SlotSection(int index) { return "Envelope " + std::to_string(index); }

struct TFlagKey {
  const char* Key;
  uint8_t Bit;
};
// Both writer and reader walk this table, so key names and flag bits stay paired in one place.
constexpr TFlagKey kFlagKeys[] = {{"Used", efUsed},         {"Visible", efVisible}, {"Selected", efSelected},
                                  {"TempoSync", efTempoSync}, {"InfLoop", efInfLoop}, {"Snaped", efSnaped}};

}  // namespace

void WriteEnvListToIni(const TEnvList& list, TNtIniFile& ini) {
  KELVANE_ASSERT(list.Count() == kSynthEnvCount);
  ini.WriteInteger("Envelopes", "Count", kSynthEnvCount);
  for (int i = 0; i < kSynthEnvCount; ++i) {
    const TEnvelope& env = list.GetEnvelope(i);
    const std::string section = SlotSection(i);
    ini.WriteString(section, "Name", env.Name());
    const uint8_t flags = env.Flags();
    for (const TFlagKey& f : kFlagKeys) ini.WriteBool(section, f.Key, (flags & f.Bit) != 0);
    ini.WriteInteger(section, "Nodes.Count", env.Count());
    // Only nodes in use are written; AbsTime is left out and rebuilt when reading.
    for (int j = 0; j < env.Count(); ++j) {
      const TEnvNode& node = env.Nodes()[static_cast<size_t>(j)];
      const std::string name = "Node" + std::to_string(j);
      ini.WriteInteger(section, name + ".NodeType", node.NodeType);
      ini.WriteFloat(section, name + ".Value", node.Value);
      ini.WriteFloat(section, name + ".Time", node.Time);
      ini.WriteFloat(section, name + ".Slope", node.Slope);
    }
    ini.WriteInteger(section, "Nodes.KeyScale.Count", env.KsCount());
    for (int j = 0; j < env.KsCount(); ++j) {
      const TKSNode& node = env.KsNodes()[static_cast<size_t>(j)];
      const std::string name = "KeyScale" + std::to_string(j);
      ini.WriteInteger(section, name + ".NodeType", node.NType);
      ini.WriteFloat(section, name + ".Value", node.Value);
      ini.WriteInteger(section, name + ".Pitch", node.Pitch);
      ini.WriteFloat(section, name + ".Slope", node.Slope);
    }
  }
}

void ReadEnvListFromIni(TEnvList& list, const TNtIniFile& ini) {
  // A missing Count reads as 0 and is refused like any count other than 18.
  if (ini.ReadInteger("Envelopes", "Count", 0) != kSynthEnvCount) throw EReadPreset(kReasonEnvelopes);
  // A longer list is allowed; only its first 18 envelopes are read.
  KELVANE_ASSERT(list.Count() >= kSynthEnvCount);
  for (int i = 0; i < kSynthEnvCount; ++i) {
    TEnvelope& env = list.GetEnvelope(i);
    const std::string section = SlotSection(i);
    TEnvRecord record;
    // Using the slot's own type means ApplyEnvRecord, which sets the type when fromSlot is false,
    // leaves it unchanged, while the flags read below do replace the current ones.
    record.Type = env.EnvType();
    record.Count = ini.ReadInteger(section, "Nodes.Count", 0);
    // At least one node is required; a missing key reads as 0 and is refused.
    if (record.Count <= 0 || record.Count > kMaxEnvNodes) throw EReadPreset(kReasonEnvelopes);
    for (const TFlagKey& f : kFlagKeys)
      if (ini.ReadBool(section, f.Key, false)) record.Flags |= f.Bit;
    double absTime = 0.0;
    for (int j = 0; j < record.Count; ++j) {
      TEnvNode& node = record.Nodes[static_cast<size_t>(j)];
      const std::string name = "Node" + std::to_string(j);
      // Only the low byte is kept, e.g. 257 becomes 1 (enNormal); the value is not checked against
      // the node types.
      node.NodeType = static_cast<TNodeType>(ini.ReadInteger(section, name + ".NodeType", 0) & 0xFF);
      node.Value = ini.ReadFloat(section, name + ".Value", 0.0);
      node.Time = ini.ReadFloat(section, name + ".Time", 0.0);
      node.Slope = ini.ReadFloat(section, name + ".Slope", 0.0);
      // AbsTime is the running sum of the Times: 0, 100, 1000, 500 give 0, 100, 1100, 1600.
      absTime += node.Time;
      node.AbsTime = absTime;
    }
    record.KsCount = ini.ReadInteger(section, "Nodes.KeyScale.Count", 0);
    if (record.KsCount <= 0 || record.KsCount > kMaxKsNodes) throw EReadPreset(kReasonEnvelopes);
    for (int j = 0; j < record.KsCount; ++j) {
      TKSNode& node = record.KsNodes[static_cast<size_t>(j)];
      const std::string name = "KeyScale" + std::to_string(j);
      node.NType = static_cast<TKSNodeType>(ini.ReadInteger(section, name + ".NodeType", 0) & 0xFF);
      node.Value = ini.ReadFloat(section, name + ".Value", 0.0);
      // The pitch is taken as read, with no range check.
      node.Pitch = ini.ReadInteger(section, name + ".Pitch", 0);
      node.Slope = ini.ReadFloat(section, name + ".Slope", 0.0);
    }
    // LoadTables zeroes bipolar enLast levels and rounds each Time to whole milliseconds.
    ApplyEnvRecord(env, record, false);
  }
}

}  // namespace kelvane
