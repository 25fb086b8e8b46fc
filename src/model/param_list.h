#pragma once
// A preset: the synth's 47 parameters with their values, a preset name, the
// name of the sample the grains are cut from, the 18 envelopes and the
// tuning map. The preset's stream and file forms live beside it
// (preset_stream, preset_file).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/errors.h"
#include "core/stream.h"
#include "model/env_list.h"
#include "model/param_table.h"
#include "model/parameter.h"
#include "model/tuning_map.h"

namespace kelvane {

class TPresetList;

// List errors of the preset ("List index out of bounds (%d)").
class EParamListError : public EKelvaneError {
 public:
  using EKelvaneError::EKelvaneError;
};

class TParamList {
 public:
  using TNotify = std::function<void(TParamList& Sender)>;

  // A preset of aBank (which may be null, e.g. for a voice or a tool) whose
  // envelopes run at aSampleRate. Name "- Empty -", no sample, the 47
  // parameters at their defaults, the 18 envelopes (envelope 0 selected), the
  // tuning map in its default state.
  explicit TParamList(TPresetList* aBank = nullptr, float aSampleRate = 44100.0f);
  ~TParamList();
  TParamList(const TParamList&) = delete;
  TParamList& operator=(const TParamList&) = delete;

  int Count() const { return static_cast<int>(fItems.size()); }
  // Appends and sets the parameter's Index to its position.
  void Add(std::unique_ptr<TParameter> Parameter);
  TParameter& GetItem(int Index) const;
  void SetItem(int Index, std::unique_ptr<TParameter> Value);
  TParameter& operator[](int Index) const { return GetItem(Index); }

  // UTF-8 texts. Writing a different preset name fires OnChange; writing the
  // sample name always does, after setting Valid.
  const std::string& PresetName() const { return fPresetName; }
  void SetPresetName(const std::string& v);
  const std::string& SampleName() const { return fSampleName; }
  void SetSampleName(const std::string& v);
  // Valid is also set by the loaders.
  bool Valid() const { return fValid; }
  void SetValid(bool v) { fValid = v; }

  TPresetList* Bank() const { return fBank; }
  float SampleRate() const { return fEnvList->SampleRate(); }
  TEnvList& EnvList() const { return *fEnvList; }
  TTuningMap& TuningMap() const { return *fTuningMap; }

  // A new preset of the same bank: all values, "Clone of <name>", the same
  // sample name, copies of envelopes and tuning map, the same OnChange.
  std::unique_ptr<TParamList> Clone() const;
  // Takes List's 47 values, envelopes and tuning map, then its names.
  void Assign(const TParamList& List);
  void AssignTo(TParamList& List) const { List.Assign(*this); }

  const TNotify& OnChange() const { return fOnChange; }
  void SetOnChange(TNotify handler) { fOnChange = std::move(handler); }
  void DoChange();

  // Preset stream (preset_stream.cpp): tag, the bank's version, names, the 46
  // stored values, envelopes, tuning map. Load errors are shown once
  // (aFileName names the source) and raise EAbort.
  void SaveToStream(TStream& Stream) const;
  void LoadFromStream(TStream& Stream, const std::string& aFileName);
  // Preset file (preset_file.cpp): the text form, or a preset stream. Saving
  // asks where to export the sample and answers false when the user cancels.
  bool SaveToFile(const std::string& aFilename);
  void LoadFromFile(const std::string& Filename);

  // True when a sample name names a sample stored in a bank ("name?digest")
  // or an existing file (relative to the data folder unless absolute).
  static bool SampleNameValid(const std::string& name);
  // The file a sample name names (no check that it exists).
  static std::string SampleFilePath(const std::string& name);

 private:
  void WireEnvelopes();

  std::vector<std::unique_ptr<TParameter>> fItems;
  std::string fPresetName;
  std::string fSampleName;
  TPresetList* fBank;
  bool fValid = false;
  std::unique_ptr<TEnvList> fEnvList;
  std::unique_ptr<TTuningMap> fTuningMap;
  TNotify fOnChange;
};

}  // namespace kelvane
