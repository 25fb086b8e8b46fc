#pragma once
// The bank: the presets the plug-in offers, with the samples they play.
//
// A bank file (".kel") carries its presets and, from version 2 on, the sample
// data, each sample named by the SHA-1 digest of the file it came from (see
// bank_file_format.h). The presets and the entry table are read into memory;
// sample data stays in the file and is read on demand (GetSample), so the
// file must stay in place while the bank uses it.
//
// Safety rules kept here:
//  - a save writes the new bank beside the old one and replaces it only when
//    it is complete, so a failed save never loses the old file;
//  - after a load that failed part-way the bank no longer describes its file:
//    it reads nothing from it and never writes into it; a sample added then is
//    kept in memory until the bank is saved;
//  - after a save, entries that no preset used are dropped, so no entry ever
//    points into a data area that does not hold its data.

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/stream.h"
#include "model/bank_file_format.h"
#include "model/sample_manager.h"

namespace kelvane {

class TParamList;
class TPresetList;

using TBankNotifyEvent = std::function<void(TPresetList& Sender)>;
using TPackSampleEvent = std::function<void(TPresetList& Sender, const std::string& aFileName)>;

class TPresetList {
 public:
  // Version 2, FileName "<banks>/default.kel", and loads that file. When it is
  // missing: Error, and the error box about the missing default bank.
  explicit TPresetList(float SampleRate);
  // A bank that loads nothing (tools, tests).
  TPresetList(float SampleRate, bool LoadDefault);
  ~TPresetList();
  TPresetList(const TPresetList&) = delete;
  TPresetList& operator=(const TPresetList&) = delete;

  // ---- Presets
  int Count() const { return static_cast<int>(fBank.size()); }
  // Null when Index is out of range.
  TParamList* GetItem(int Index) const;
  // Replaces (and frees) the preset at Index; ignored when out of range.
  void SetItem(int Index, std::unique_ptr<TParamList> Value);
  // Null when the bank is empty.
  TParamList* CurrentPreset() const { return GetItem(fCurrentPresetNum); }
  int CurrentPresetNum() const { return fCurrentPresetNum; }
  // Clamps to 0..Count-1 and fires OnPresetIndexChange (also when unchanged;
  // not in an empty bank, which has no current preset).
  void SetCurrentPresetNum(int Value);
  bool CanNextPreset() const { return fCurrentPresetNum < Count() - 1; }
  bool CanPrevPreset() const { return fCurrentPresetNum > 0; }
  void NextPreset();
  void PrevPreset();
  // Appends; the new preset becomes current (no event). Answers its index.
  int AddPreset(std::unique_ptr<TParamList> aPreset);
  // Inserts a clone of aPreset after the current preset and makes it current.
  int ClonePreset(const TParamList* aPreset);
  int IndexOfPreset(const std::string& PresetName) const;
  void MovePreset(int CurIndex, int NewIndex);
  void DeletePreset(int Index);
  // The current preset reads a preset file; a name that another preset has
  // already is replaced by "<name>(n)" with a warning.
  void LoadPreset(const std::string& aFilename);
  // Appends "- Default -" on "default.wav" (the loader's empty slot).
  TParamList& AddNewPresetSlot();

  // ---- Files
  // A name without ":" or a leading "/" lies in the banks folder. Errors are
  // shown once; answers false on any failure.
  bool LoadFromFile(const std::string& aFileName);
  // Header errors are shown and raise EAbort (the bank is unchanged); later
  // errors are shown and answer false (the bank keeps what was read).
  bool LoadFromStream(TStream& Stream, const std::string& aFileName);
  // Packs file samples (version 2), then writes the bank. Raises the stream
  // errors on failure; the old file is then untouched.
  void SaveToFile(const std::string& aFileName);
  // Header, data offset and bank information (version 2), presets. Version 1
  // rewrites the header with the final size.
  void SaveToStream(TStream& Stream);
  // Starts an empty bank under aFileName (deleting that file) with one preset
  // on the data folder's "default.wav", stored in the bank when it can be.
  // Answers false (after a warning) when the sample could not be stored: the
  // preset then names the file.
  bool MakeNew(const std::string& aFileName);
  // FileName without the banks folder when it lies there.
  std::string GetShortFileName() const;

  // ---- Samples
  // Stores the sample manager's buffer under SmpFileName's digest (see the
  // .cpp for the steps). Answers true when a new entry was made.
  bool AddSample(const std::string& SmpFileName);
  // The entry whose digest the name carries after its "?", or null.
  const TSampleInfo* GetSampleInfo(const std::string& SmpFileName) const;
  // Reads sI's Length bytes into a; true when all were read.
  bool GetSample(void* a, const TSampleInfo& sI) const;
  int IndexOfHash(const TSampleDigest& SmpFileHash) const;
  bool FoundSampleInPresets(const std::string& SampleName) const;
  void ClearSampleMap();
  // Frees the presets, empties the bank information and the sample map.
  void Clear();

  // ---- Properties
  TSampleMngr* SampleMngr() const { return fSampleMngr; }
  void SetSampleMngr(TSampleMngr* Value) { fSampleMngr = Value; }
  const std::string& FileName() const { return fFileName; }
  void SetFileName(const std::string& Value) { fFileName = Value; }
  bool Error() const { return fError; }
  float SampleRate() const { return fSampleRate; }
  TMemoryStream& BankInfo() { return fBankInfo; }
  int Version() const { return fVersion; }
  void SetVersion(int Value) { fVersion = Value; }
  int64_t MapOffset() const { return fMapOffset; }
  const std::vector<std::unique_ptr<TSampleInfo>>& SampleMap() const { return fSampleMap; }
  // True while the sample map and data offset describe the file FileName.
  bool DescribesFile() const { return fDescribesFile; }

  TBankNotifyEvent OnPackStart, OnPackEnd;
  TPackSampleEvent OnPackSample;
  TBankNotifyEvent OnPresetIndexChange;
  TPackSampleEvent OnAddSample;

 private:
  bool EntryInUse(const TSampleInfo& info) const;
  void PackSamples();
  // Writes the whole bank to target (version 2) with the data of the entries
  // that presets use (plus extra, when given); on success the bank describes
  // the new file and the entries not written are dropped.
  void WriteBankFile(const std::string& target, const TSampleInfo* extra);
  void WriteTail(const std::string& target, TStream& audio, const std::vector<TSampleInfo>& entries);
  void AppendSampleToFile(TSampleInfo& entry, const void* data);
  void ShowLoadError(const std::string& aFileName, const std::string& reason, bool asError = false) const;

  std::vector<std::unique_ptr<TParamList>> fBank;
  std::vector<std::unique_ptr<TSampleInfo>> fSampleMap;
  // Sample data not yet in any file (added while the bank had no usable file).
  std::unordered_map<const TSampleInfo*, std::vector<uint8_t>> fPendingData;
  TSampleMngr* fSampleMngr = nullptr;
  std::string fFileName;
  bool fError = false;
  float fSampleRate;
  int fCurrentPresetNum = 0;
  TMemoryStream fBankInfo;
  int fVersion = kBankCurrentVersion;
  int64_t fMapOffset = 0;
  bool fDescribesFile = false;
  bool fPacking = false;  // SaveToFile is storing file samples
};

// The bank as the sample manager sees it: the plug-in gives the sample
// manager one of these and tells the bank about the manager:
//   TSampleMngr mngr(std::make_unique<TBankSampleLink>(bank));
//   bank.SetSampleMngr(&mngr);
class TBankSampleLink : public ISampleBank {
 public:
  explicit TBankSampleLink(TPresetList& bank) : fBank(bank) {}
  int32_t Version() const override;
  float SampleRate() const override;
  bool FindSample(const std::string& sampleName, TSampleInfo& info) override;
  bool ReadSample(const TSampleInfo& info, std::vector<TStereo>& frames) override;
  void AddSample(const std::string& fileName) override;

 private:
  TPresetList& fBank;
};

}  // namespace kelvane
