// The text preset file of TParamList: an INI file with the sections
// "Common" (PresetName, SampleName), "Parametrs" (one key per stored
// parameter), the envelope sections and "TuningMap". A file that starts with
// the preset stream's tag is read as a preset stream instead. Saving a preset
// also exports its sample as a WAV file the user chooses.

#include <cstring>

#include "core/folders.h"
#include "core/ini_file.h"
#include "core/paths.h"
#include "core/shell_helpers.h"
#include "core/stream.h"
#include "model/envelope_ini.h"
#include "model/param_list.h"
#include "model/preset_format.h"
#include "model/preset_list.h"
#include "model/sample_manager.h"
#include "model/tuning_map.h"

namespace kelvane {

namespace {

constexpr const char* kWaveFilter = "Wave files (*.wav)|*.wav|All files (*.*)|*.*";
constexpr const char* kCommon = "Common";
constexpr const char* kParams = "Parametrs";

// The sample's file name with the extension ".wav".
std::string ExportFileNameProposal(const std::string& sampleName) {
  std::string name = sampleName.substr(0, sampleName.find('?'));
  name = ExtractFileName(name);
  if (!SameText(ExtractFileExt(name), ".wav")) name = ChangeFileExt(name, ".wav");
  return name;
}

}  // namespace

bool TParamList::SaveToFile(const std::string& aFilename) {
  std::string samplePath = ExportFileNameProposal(fSampleName);
  if (!ExecuteFileDialog("wav", kWaveFilter, Folders().Data, "Save Sample As", samplePath, true)) return false;
  if (fBank != nullptr && fBank->SampleMngr() != nullptr) fBank->SampleMngr()->ExportSample(fSampleName, samplePath);

  TNtIniFile ini(aFilename);
  ini.WriteString(kCommon, "PresetName", fPresetName);
  ini.WriteString(kCommon, "SampleName", samplePath);
  for (int i = 0; i < kStoredParamCount; ++i) {
    const TParameter& par = GetItem(i);
    if (par.Type() == ptBool)
      ini.WriteBool(kParams, par.Name(), par.Value() > 0.5);
    else
      ini.WriteFloat(kParams, par.Name(), par.Value());
  }
  WriteEnvListToIni(*fEnvList, ini);
  TuningMap().SaveToIni(ini);
  ini.UpdateFile();
  return true;
}

void TParamList::LoadFromFile(const std::string& Filename) {
  fValid = false;
  {
    TFileStream file(Filename, TFileMode::fmOpenRead, TFileShare::fmShareDenyWrite);
    uint8_t head[5];
    if (file.Read(head, 5) == 5 && std::memcmp(head, kPresetTag, 4) == 0) {
      file.SetPosition(0);
      LoadFromStream(file, Filename);
      return;
    }
  }
  TNtIniFile ini(Filename);
  SetPresetName(ini.ReadString(kCommon, "PresetName", "Untitled"));
  std::string samplePath = ini.ReadString(kCommon, "SampleName", "");
  if (!FileExists(samplePath)) {
    std::string chosen = ExtractFileName(samplePath);
    if (!ExecuteFileDialog("wav", kWaveFilter, ExtractFilePath(Filename), "Load Sample", chosen, false)) return;
    samplePath = chosen;
  }
  SetSampleName(samplePath);
  fValid = false;
  for (int i = 0; i < kStoredParamCount; ++i) {
    TParameter& par = GetItem(i);
    const double def = kParamTable[i].Val;
    if (par.Type() == ptBool)
      par.SetValue(ini.ReadBool(kParams, par.Name(), def > 0.5) ? 1.0 : 0.0);
    else
      par.SetValue(ini.ReadFloat(kParams, par.Name(), def));
  }
  try {
    ReadEnvListFromIni(*fEnvList, ini);
  } catch (const EReadPreset& e) {
    ShowPresetReadError(Filename, e.what());
    throw EAbort();
  }
  TuningMap().LoadFromIni(ini);
  fValid = true;
}

}  // namespace kelvane
