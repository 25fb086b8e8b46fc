/*
 * Keeps a bank of presets and a table of sample entries whose audio lives either in the bank's own
 * file, addressed from a data offset, or in per-entry memory buffers still waiting for a file.
 * LoadFromStream fills the presets, the bank information and the entry table, and records whether
 * the bank describes its file; GetSample and AppendSampleToFile depend on that flag. SaveToFile
 * first packs each preset's external sample through the sample manager and AddSample.
 * WriteBankFile then copies every entry's data into a temporary file, and WriteTail writes the
 * whole bank atomically. TBankSampleLink passes the sample manager's requests to the bank.
 */
#include "model/preset_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/atomic_file.h"
#include "core/folders.h"
#include "core/paths.h"
#include "core/sha1.h"
#include "core/shell_helpers.h"
#include "core/user_interface.h"
#include "model/counted_string.h"
#include "model/param_list.h"
#include "model/preset_format.h"

namespace kelvane {

namespace {

// Looked up in the banks folder by the constructor.
constexpr const char* kDefaultBank = "default.kel";
// Looked up in the data folder by MakeNew, and given to every fresh slot as its sample name.
constexpr const char* kDefaultSample = "default.wav";
constexpr const char* kDefaultPresetName = "- Default -";

// The text of the error MovePreset and DeletePreset raise for a bad index.
std::string ListIndexError(int index) { return "List index out of bounds (" + std::to_string(index) + ")"; }

// Shows the hourglass for the lifetime of the object.
class TBusyCursor {
 public:
  // Pending interface messages are handled before the busy cursor is switched on.
  TBusyCursor() {
    UserInterface().ProcessMessages();
    UserInterface().SetBusyCursor(true);
  }
  ~TBusyCursor() { UserInterface().SetBusyCursor(false); }
};

// Removes a file when it goes out of scope.
class TTempFile {
 public:
  explicit TTempFile(std::string name) : fName(std::move(name)) {}
  // The result of std::remove is ignored, so a file that was never created does no harm here.
  ~TTempFile() { std::remove(fName.c_str()); }
  const std::string& Name() const { return fName; }

 private:
  std::string fName;
};

}  // namespace

// ---------------------------------------------------------------- creation

TPresetList::TPresetList(float SampleRate) : TPresetList(SampleRate, true) {}

TPresetList::TPresetList(float SampleRate, bool LoadDefault) : fSampleRate(SampleRate) {
  fFileName = Folders().Banks + kDefaultBank;
  if (!LoadDefault) return;
  if (FileExists(fFileName)) {
    // Error stays set after a failed load, even though the bank may still hold the presets that
    // were read.
    fError = !LoadFromFile(fFileName);
  } else {
    fError = true;
    UserInterface().MessageBox(std::string("This plugin has failed to start because \"") + kDefaultBank +
                                   "\" was not found. Re-installing the plugin may fix this problem.",
                               kCaptionError, TMsgIcon::miError, TMsgButtons::mbOk);
  }
}

TPresetList::~TPresetList() = default;

// ---------------------------------------------------------------- presets

TParamList* TPresetList::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return fBank[static_cast<size_t>(Index)].get();
}

void TPresetList::SetItem(int Index, std::unique_ptr<TParamList> Value) {
  if (Index < 0 || Index >= Count() || !Value) return;
  fBank[static_cast<size_t>(Index)] = std::move(Value);
}

void TPresetList::SetCurrentPresetNum(int Value) {
  // The upper clamp runs first, so an empty bank gives -1 and then 0.
  if (Value > Count() - 1) Value = Count() - 1;
  if (Value < 0) Value = 0;
  fCurrentPresetNum = Value;
  // An empty bank (a failed load) has no current preset to announce.
  if (OnPresetIndexChange && Count() > 0) OnPresetIndexChange(*this);
}

// Neither NextPreset nor PrevPreset fires OnPresetIndexChange.
void TPresetList::NextPreset() {
  if (CanNextPreset()) ++fCurrentPresetNum;
}

void TPresetList::PrevPreset() {
  if (CanPrevPreset()) --fCurrentPresetNum;
}

int TPresetList::AddPreset(std::unique_ptr<TParamList> aPreset) {
  KELVANE_ASSERT(aPreset != nullptr);
  fBank.push_back(std::move(aPreset));
  fCurrentPresetNum = Count() - 1;
  return fCurrentPresetNum;
}

int TPresetList::ClonePreset(const TParamList* aPreset) {
  KELVANE_ASSERT(aPreset != nullptr);
  // With the current preset at 2, the clone goes in at 3 and later presets move up by one; an
  // empty bank inserts at 0.
  const int at = Count() == 0 ? 0 : fCurrentPresetNum + 1;
  fBank.insert(fBank.begin() + at, aPreset->Clone());
  fCurrentPresetNum = at;
  return at;
}

int TPresetList::IndexOfPreset(const std::string& PresetName) const {
  for (int i = 0; i < Count(); ++i)
    if (fBank[static_cast<size_t>(i)]->PresetName() == PresetName) return i;
  return -1;
}

void TPresetList::MovePreset(int CurIndex, int NewIndex) {
  // The current preset number is not adjusted, so it keeps its index even when another preset
  // moves into that place.
  if (CurIndex < 0 || CurIndex >= Count()) throw EKelvaneError(ListIndexError(CurIndex));
  if (NewIndex < 0 || NewIndex >= Count()) throw EKelvaneError(ListIndexError(NewIndex));
  if (CurIndex == NewIndex) return;
  std::unique_ptr<TParamList> moved = std::move(fBank[static_cast<size_t>(CurIndex)]);
  // NewIndex counts positions in the final list. Moving 0 to 2 in [A,B,C] erases to [B,C], then
  // inserts at the end to give [B,C,A].
  fBank.erase(fBank.begin() + CurIndex);
  fBank.insert(fBank.begin() + NewIndex, std::move(moved));
}

void TPresetList::DeletePreset(int Index) {
  if (Index < 0 || Index >= Count()) throw EKelvaneError(ListIndexError(Index));
  fBank.erase(fBank.begin() + Index);
  // After deleting the last preset the current number drops to the new last one, or to 0 when the
  // bank is empty.
  if (fCurrentPresetNum >= Count()) fCurrentPresetNum = Count() > 0 ? Count() - 1 : 0;
}

TParamList& TPresetList::AddNewPresetSlot() {
  // Each preset gets this bank as its owner and the bank's sample rate.
  auto preset = std::make_unique<TParamList>(this, fSampleRate);
  preset->SetPresetName(kDefaultPresetName);
  preset->SetSampleName(kDefaultSample);
  fBank.push_back(std::move(preset));
  return *fBank.back();
}

void TPresetList::LoadPreset(const std::string& aFilename) {
  // A bank left empty by a failed load still takes a preset.
  if (CurrentPreset() == nullptr) {
    AddNewPresetSlot();
    fCurrentPresetNum = Count() - 1;
  }
  TParamList& preset = *CurrentPreset();
  preset.LoadFromFile(aFilename);
  // The name is checked against every preset except the current one, which now carries the loaded
  // name itself.
  const std::string loaded = preset.PresetName();
  bool taken = false;
  for (int i = 0; i < Count() && !taken; ++i)
    taken = i != fCurrentPresetNum && fBank[static_cast<size_t>(i)]->PresetName() == loaded;
  if (!taken) return;
  std::string renamed;
  // With "Pad" and "Pad(1)" already used, n tries 1 and then 2, so the result is "Pad(2)".
  for (int n = 1;; ++n) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "(%d)", n);
    renamed = loaded + buffer;
    if (IndexOfPreset(renamed) == -1) break;
  }
  UserInterface().MessageBox("Preset with name \"" + loaded + "\" already exists!\r\nPreset name replaced on \"" +
                                 renamed + "\".",
                             kCaption, TMsgIcon::miWarning, TMsgButtons::mbOk);
  preset.SetPresetName(renamed);
}

// ---------------------------------------------------------------- loading

void TPresetList::ShowLoadError(const std::string& aFileName, const std::string& reason, bool asError) const {
  UserInterface().MessageBox(
      "An error occured while loading the Kelvane bank file \"" + aFileName + "\".\r\n" + reason, kCaption,
      asError ? TMsgIcon::miError : TMsgIcon::miWarning, TMsgButtons::mbOk);
}

bool TPresetList::LoadFromFile(const std::string& aFileName) {
  // A relative name is resolved against the banks folder, but messages show the name as given.
  const std::string path = ExpandFileName(Folders().Banks, aFileName);
  if (!FileExists(path)) {
    ShowLoadError(aFileName, kReasonNotFound);
    return false;
  }
  if (FileIsBusy(path)) {
    ShowLoadError(aFileName, kReasonBusy, true);
    return false;
  }
  try {
    TFileStream file(path, TFileMode::fmOpenRead, TFileShare::fmShareDenyWrite);
    // EAbort means LoadFromStream has already shown the header error, so nothing more is shown.
    return LoadFromStream(file, path);
  } catch (const EAbort&) {
    return false;
  } catch (const EFOpenError& e) {
    ShowLoadError(aFileName, e.what(), true);
    return false;
  }
}

bool TPresetList::LoadFromStream(TStream& Stream, const std::string& aFileName) {
  // Reading always starts from the beginning of the stream, whatever its position was.
  Stream.SetPosition(0);
  TBankHeader header;
  try {
    // The header is read before Clear, so a bad header leaves the current bank untouched.
    header = ReadBankHeader(Stream);
  } catch (const EReadPreset& e) {
    ShowLoadError(aFileName, e.what());
    throw EAbort();
  }
  // This size bounds every offset read below, so a truncated file is reported as corrupted instead
  // of being read past its end.
  const int64_t streamSize = Stream.Size();
  Clear();
  fVersion = header.Version;
  try {
    if (fVersion == 2) {
      const int32_t offset = Stream.ReadInt32();
      // The data offset must lie between the end of the header and the end of the stream.
      if (offset < kBankHeaderSize || offset > streamSize) throw EReadPreset(kReasonCorrupted);
      const uint64_t infoLength = ReadVarLength(Stream, 10);
      // The information length is checked against the bytes left before anything is copied.
      if (infoLength > static_cast<uint64_t>(Stream.Remaining())) throw EReadPreset(kReasonCorrupted);
      if (infoLength > 0) fBankInfo.CopyFrom(Stream, static_cast<int64_t>(infoLength));
      fBankInfo.SetPosition(0);
      // fMapOffset is set only after the offset has passed the checks above.
      fMapOffset = offset;
    }
    for (int i = 0; i < header.PresetCount; ++i) {
      try {
        AddNewPresetSlot().LoadFromStream(Stream, aFileName);
      } catch (...) {
        // Only the half-read slot is removed. Earlier presets stay, and the error still reaches
        // the handlers below.
        fBank.pop_back();  // only presets read whole stay
        throw;
      }
    }
    if (fVersion == 2) {
      const int32_t entries = Stream.ReadInt32();
      // The count is bounded by how many minimum-size entries could still fit, so a damaged count
      // cannot make the loop run wildly.
      if (entries < 0 || entries > Stream.Remaining() / kSampleEntryMinSize) throw EReadPreset(kReasonCorrupted);
      for (int i = 0; i < entries; ++i) {
        auto info = std::make_unique<TSampleInfo>(ReadSampleEntry(Stream));
        // Start is relative to the data offset; each entry's data must end inside the stream.
        if (info->Start < 0 || info->Length < 0 || info->Start > streamSize ||
            fMapOffset + info->Start + info->Length > streamSize)
          throw EReadPreset(kReasonCorrupted);
        fSampleMap.push_back(std::move(info));
      }
    }
  } catch (const EAbort&) {
    // Any failure resets the offset; fDescribesFile stays false from Clear, so nothing is later
    // read from or written into this file.
    fMapOffset = 0;
    return false;
  } catch (const EReadPreset& e) {
    fMapOffset = 0;
    ShowLoadError(aFileName, e.what());
    return false;
  } catch (const std::exception&) {
    fMapOffset = 0;
    ShowLoadError(aFileName, kReasonReadError);
    return false;
  }
  fFileName = aFileName;
  fCurrentPresetNum = 0;
  // Only version 2 carries an entry table and data offset to describe.
  fDescribesFile = fVersion == 2;
  return true;
}

// ---------------------------------------------------------------- saving

bool TPresetList::EntryInUse(const TSampleInfo& info) const { return FoundSampleInPresets(info.Name); }

void TPresetList::SaveToStream(TStream& Stream) {
  const int64_t start = Stream.Position();
  TBankHeader header;
  header.Version = static_cast<uint8_t>(fVersion);
  header.PresetCount = Count();
  header.CurrentPreset = fCurrentPresetNum;
  // For version 2 this size is provisional; WriteTail rewrites the header with the final size.
  header.FileSize = static_cast<int32_t>(Stream.Size());
  WriteBankHeader(Stream, header);
  if (fVersion != 1) {
    // Writes the current offset; WriteTail overwrites it after the entries are laid out.
    Stream.WriteInt32(static_cast<int32_t>(fMapOffset));
    const int64_t infoSize = fBankInfo.Size();
    WriteVarLength(Stream, static_cast<uint64_t>(infoSize));
    if (infoSize > 0) Stream.WriteBuffer(fBankInfo.Memory(), infoSize);
  }
  for (const auto& preset : fBank) preset->SaveToStream(Stream);
  if (fVersion == 1) {
    // Version 1 returns to the start and writes the header again, now with the full size after the
    // presets.
    const int64_t end = Stream.Position();
    header.FileSize = static_cast<int32_t>(Stream.Size());
    Stream.SetPosition(start);
    WriteBankHeader(Stream, header);
    Stream.SetPosition(end);
  }
}

void TPresetList::PackSamples() {
  if (fSampleMngr == nullptr) return;
  const int saved = fCurrentPresetNum;
  bool packed = false;
  for (int i = 0; i < Count(); ++i) {
    TParamList& preset = *fBank[static_cast<size_t>(i)];
    const std::string name = preset.SampleName();
    if (IsStoredSampleName(name)) continue;
    // The preset being packed is made current while its events fire and AddSample runs, and the
    // original number is restored after the loop.
    fCurrentPresetNum = i;
    // OnPackStart fires once, before the first preset that names a file; OnPackEnd fires only if
    // it did.
    if (!packed && OnPackStart) OnPackStart(*this);
    packed = true;
    if (OnPackSample) OnPackSample(*this, name);
    const std::string path = fSampleMngr->GetSampleFullPath(name);
    if (!FileExists(path)) continue;  // nothing to store: the preset keeps naming the file
    bool loaded = false;
    try {
      loaded = fSampleMngr->LoadSample(name);
    } catch (const EStreamError&) {
      continue;  // unreadable: the preset keeps naming the file
    }
    // The preset takes the name of the entry its file is stored under. The
    // sample manager skips a file it holds already (and then stores nothing):
    // store it from there.
    TSampleDigest key{};
    if (!loaded || !Sha1File(path, key)) continue;
    // A sample another preset has already stored is reused through its digest instead of being
    // added again.
    int index = IndexOfHash(key);
    if (index < 0) {
      AddSample(path);
      index = IndexOfHash(key);
    }
    // When no entry matches, the preset keeps naming its file.
    if (index >= 0) preset.SetSampleName(fSampleMap[static_cast<size_t>(index)]->Name);
  }
  fCurrentPresetNum = saved;
  if (packed && OnPackEnd) OnPackEnd(*this);
}

void TPresetList::SaveToFile(const std::string& aFileName) {
  TBusyCursor busy;
  if (fVersion == 1) {
    // Version 1 has no entry table, so the bank is written as it is and no longer describes any
    // file.
    TAtomicFileWriter writer(aFileName);
    SaveToStream(writer.Stream());
    writer.Commit();
    fFileName = aFileName;
    fDescribesFile = false;
    return;
  }
  // While packing, AddSample keeps new data in memory for the write below instead of touching a
  // file.
  fPacking = true;
  try {
    PackSamples();
  } catch (...) {
    fPacking = false;
    throw;
  }
  fPacking = false;
  WriteBankFile(aFileName, nullptr);
}

void TPresetList::WriteBankFile(const std::string& target, const TSampleInfo* extra) {
  // Gather the data of the entries to keep into the temporary data file.
  TTempFile tempData(ChangeFileExt(target, ".kel_tmp"));
  std::vector<TSampleInfo> written;
  {
    TFileStream data(tempData.Name(), TFileMode::fmCreate, TFileShare::fmShareExclusive);
    std::unique_ptr<TFileStream> oldFile;
    // Old data is read only from a file the bank describes, at fMapOffset plus the entry's Start.
    if (fDescribesFile && FileExists(fFileName))
      oldFile = std::make_unique<TFileStream>(fFileName, TFileMode::fmOpenRead, TFileShare::fmShareDenyWrite);
    for (const auto& info : fSampleMap) {
      if (info.get() != extra && !EntryInUse(*info)) continue;
      TSampleInfo entry = *info;
      // Starts are relative to the data area: a first entry of 800 bytes takes 0 to 800, and the
      // next starts at 800.
      entry.Start = data.Size();
      auto pending = fPendingData.find(info.get());
      if (pending != fPendingData.end()) {
        data.WriteBuffer(pending->second.data(), static_cast<int64_t>(pending->second.size()));
      } else if (oldFile) {
        oldFile->SetPosition(fMapOffset + info->Start);
        if (info->Length > 0) data.CopyFrom(*oldFile, info->Length);
      } else {
        continue;  // its data is nowhere: the entry cannot be kept
      }
      written.push_back(entry);
    }
    // WriteTail copies from the current position to the end, so the whole area is copied.
    data.SetPosition(0);
    WriteTail(target, data, written);
  }
  // The new file is in place: the bank now describes it.
  std::vector<std::unique_ptr<TSampleInfo>> kept;
  // This code runs only when WriteTail succeeds; on failure the map and pending data stay as they
  // were. Entries are matched by name and digest, and any that were not written are freed here.
  for (auto& info : fSampleMap) {
    for (const TSampleInfo& entry : written) {
      if (entry.Name == info->Name && entry.Hash == info->Hash) {
        info->Start = entry.Start;
        kept.push_back(std::move(info));
        break;
      }
    }
  }
  fSampleMap = std::move(kept);
  fPendingData.clear();
  fFileName = target;
  fDescribesFile = true;
}

void TPresetList::WriteTail(const std::string& target, TStream& audio, const std::vector<TSampleInfo>& entries) {
  const int savedVersion = fVersion;
  const int64_t savedOffset = fMapOffset;
  // WriteTail always writes the current version; the old version and offset are restored if
  // writing fails.
  fVersion = kBankCurrentVersion;
  try {
    TAtomicFileWriter writer(target);
    TStream& out = writer.Stream();
    SaveToStream(out);
    const int64_t countAt = out.Position();
    // A placeholder for the entry count, filled in once the entries are written.
    out.WriteInt32(0);
    for (const TSampleInfo& entry : entries) WriteSampleEntry(out, entry);
    // The sample data area begins right after the entry table.
    const int64_t mapOffset = out.Position();
    if (mapOffset > INT32_MAX) throw EStreamError("The bank is too large to store.");
    if (audio.Size() > audio.Position()) out.CopyFrom(audio, audio.Size() - audio.Position());
    const int64_t size = out.Size();
    // The header stores sizes and offsets as int32, so larger files are refused before Commit.
    if (size > INT32_MAX) throw EStreamError("The bank is too large to store.");
    out.SetPosition(countAt);
    out.WriteInt32(static_cast<int32_t>(entries.size()));
    TBankHeader header;
    header.Version = kBankCurrentVersion;
    header.PresetCount = Count();
    header.CurrentPreset = fCurrentPresetNum;
    header.FileSize = static_cast<int32_t>(size);
    out.SetPosition(0);
    WriteBankHeader(out, header);
    // Fills the data offset that SaveToStream placed right after the header.
    out.WriteInt32(static_cast<int32_t>(mapOffset));
    writer.Commit();
    fMapOffset = mapOffset;
  } catch (...) {
    fVersion = savedVersion;
    fMapOffset = savedOffset;
    throw;
  }
}

bool TPresetList::MakeNew(const std::string& aFileName) {
  // Clear also drops the file description, so the AddSample below finds no file and writes a new
  // bank containing the sample.
  Clear();
  fFileName = ExpandFileName(Folders().Banks, aFileName);
  std::remove(fFileName.c_str());
  fCurrentPresetNum = 0;
  TParamList& preset = AddNewPresetSlot();
  const std::string defaultPath = Folders().Data + kDefaultSample;
  if (fSampleMngr != nullptr && fVersion == 2 && FileExists(defaultPath)) {
    bool loaded = false;
    try {
      loaded = fSampleMngr->LoadSample(kDefaultSample);
    } catch (const EStreamError&) {
    }
    // The sample manager skips a file it holds already: store it from there.
    if (loaded && fSampleMap.empty()) AddSample(defaultPath);
  }
  // This branch also covers version 1, which returns false without a warning; the preset then
  // keeps the plain "default.wav" name.
  if (fSampleMap.empty()) {
    if (fVersion == 2)
      UserInterface().MessageBox(std::string("The sample \"") + kDefaultSample +
                                     "\" could not be stored in the new bank.\r\nThe preset uses the file instead.",
                                 kCaption, TMsgIcon::miWarning, TMsgButtons::mbOk);
    return false;
  }
  preset.SetSampleName(fSampleMap.front()->Name);
  return true;
}

std::string TPresetList::GetShortFileName() const {
  const std::string& banks = Folders().Banks;
  // With banks "C:\Banks\" and "C:\Banks\a.kel", the result is "a.kel". A name exactly equal to
  // the folder is returned whole.
  if (fFileName.size() > banks.size() && fFileName.compare(0, banks.size(), banks) == 0)
    return fFileName.substr(banks.size());
  return fFileName;
}

// ---------------------------------------------------------------- samples

bool TPresetList::AddSample(const std::string& SmpFileName) {
  KELVANE_ASSERT(fSampleMngr != nullptr);
  TSampleDigest key{};
  if (!Sha1File(SmpFileName, key)) key = TSampleDigest{};

  const int existing = IndexOfHash(key);
  // A known digest makes no new entry: the current preset is relinked, OnAddSample fires, and the
  // result is false.
  if (existing >= 0) {
    const std::string name = fSampleMap[static_cast<size_t>(existing)]->Name;
    if (TParamList* current = CurrentPreset()) current->SetSampleName(name);
    if (OnAddSample) OnAddSample(*this, name);
    return false;
  }

  const TStereoData data = fSampleMngr->Data();
  // Each frame is stored as 8 bytes, so 44100 frames give 352800 bytes.
  const int32_t frames = data.Frames ? std::min(data.Count, data.Frames->Length()) : 0;
  const int64_t bytes = static_cast<int64_t>(std::max(frames, 0)) * 8;
  if (bytes > INT32_MAX) throw EKelvaneError("The sample is too large to store in a bank.");
  const uint8_t* raw = data.Frames ? reinterpret_cast<const uint8_t*>(data.Frames->Data()) : nullptr;
  auto entry = std::make_unique<TSampleInfo>();
  entry->Name = StoredSampleName(SmpFileName, key);
  entry->Hash = key;
  // The rate is the manager's ratio times the bank's rate.
  entry->SampleRate = static_cast<float>(data.Ratio * fSampleRate);
  entry->Length = static_cast<int32_t>(bytes);
  entry->Start = 0;
  TSampleInfo* added = entry.get();
  fSampleMap.push_back(std::move(entry));
  try {
    // Packing, or a file the bank does not describe, keeps the data in memory; a described file
    // gets the data appended; with no file, a new bank is written containing this entry.
    if (fPacking) {
      // The save that packs writes the whole file next.
      fPendingData[added].assign(raw, raw + bytes);
    } else if (FileExists(fFileName) && fDescribesFile) {
      AppendSampleToFile(*added, raw);
    } else if (FileExists(fFileName)) {
      // The bank does not describe that file: keep the data until the next save.
      fPendingData[added].assign(raw, raw + bytes);
    } else {
      fPendingData[added].assign(raw, raw + bytes);
      // The entry is passed as extra so it is written even though no preset uses it yet.
      WriteBankFile(ExpandFileName(Folders().Banks, fFileName), added);
    }
  } catch (...) {
    // The new entry is the map's last element, so it is removed with its buffer before the error
    // is rethrown.
    fPendingData.erase(added);
    fSampleMap.pop_back();
    throw;
  }
  if (OnAddSample) OnAddSample(*this, added->Name);
  return true;
}

void TPresetList::AppendSampleToFile(TSampleInfo& entry, const void* data) {
  TFileStream file(fFileName, TFileMode::fmOpenReadWrite, TFileShare::fmShareExclusive);
  const int64_t oldSize = file.Size();
  // The data area ends after the furthest entry already in the file. Entries held in memory and
  // the new entry are left out, and an empty table gives fMapOffset.
  int64_t end = fMapOffset;
  for (const auto& info : fSampleMap)
    if (info.get() != &entry && fPendingData.find(info.get()) == fPendingData.end())
      end = std::max(end, fMapOffset + info->Start + info->Length);
  KELVANE_ASSERT(oldSize >= end);
  try {
    // Writes at the end of the data area, overwriting whatever bytes followed it.
    file.SetPosition(end);
    if (entry.Length > 0) file.WriteBuffer(data, entry.Length);
    const int64_t newSize = file.Size();
    if (newSize > INT32_MAX) throw EStreamError("The bank is too large to store.");
    // Writes the new file size at byte 13.
    file.SetPosition(13);
    file.WriteInt32(static_cast<int32_t>(newSize));
    file.Flush();
  } catch (...) {
    // Leave the file as it was: its own size and header.
    try {
      // Truncating to the old size and restoring the size value undo the append. Errors here are
      // swallowed, so the original error is the one rethrown.
      file.SetSize(oldSize);
      file.SetPosition(13);
      file.WriteInt32(static_cast<int32_t>(oldSize));
    } catch (...) {
    }
    throw;
  }
  // Start is relative to the data offset: with offset 5000 and data ending at 5800, Start is 800.
  entry.Start = end - fMapOffset;
}

const TSampleInfo* TPresetList::GetSampleInfo(const std::string& SmpFileName) const {
  bool found = false;
  // A name without a digest gives null without searching.
  const TSampleDigest digest = DigestOfSampleName(SmpFileName, &found);
  if (!found) return nullptr;
  const int index = IndexOfHash(digest);
  return index < 0 ? nullptr : fSampleMap[static_cast<size_t>(index)].get();
}

bool TPresetList::GetSample(void* a, const TSampleInfo& sI) const {
  auto pending = fPendingData.find(&sI);
  if (pending != fPendingData.end()) {
    // A buffer shorter than Length returns false and copies nothing; a must have room for Length
    // bytes.
    if (static_cast<int64_t>(pending->second.size()) < sI.Length) return false;
    if (sI.Length > 0) std::memcpy(a, pending->second.data(), static_cast<size_t>(sI.Length));
    return true;
  }
  // Without a described file there is nowhere to read from.
  if (!fDescribesFile || sI.Length < 0 || sI.Start < 0) return false;
  try {
    TFileStream file(fFileName, TFileMode::fmOpenRead, TFileShare::fmShareDenyWrite);
    file.SetPosition(fMapOffset + sI.Start);
    return file.Read(a, sI.Length) == sI.Length;
  } catch (const EStreamError&) {
    return false;
  }
}

int TPresetList::IndexOfHash(const TSampleDigest& SmpFileHash) const {
  for (size_t i = 0; i < fSampleMap.size(); ++i)
    if (fSampleMap[i]->Hash == SmpFileHash) return static_cast<int>(i);
  return -1;
}

bool TPresetList::FoundSampleInPresets(const std::string& SampleName) const {
  for (const auto& preset : fBank)
    if (preset->SampleName() == SampleName) return true;
  return false;
}

void TPresetList::ClearSampleMap() {
  fPendingData.clear();
  fSampleMap.clear();
  fMapOffset = 0;
  // The table no longer matches the file's layout, so the bank stops describing it.
  fDescribesFile = false;
}

void TPresetList::Clear() {
  fBank.clear();
  fBankInfo.Clear();
  ClearSampleMap();
  fCurrentPresetNum = 0;
}

// ---------------------------------------------------------------- sample link

int32_t TBankSampleLink::Version() const { return fBank.Version(); }

float TBankSampleLink::SampleRate() const { return fBank.SampleRate(); }

bool TBankSampleLink::FindSample(const std::string& sampleName, TSampleInfo& info) {
  const TSampleInfo* found = fBank.GetSampleInfo(sampleName);
  if (found == nullptr) return false;
  info = *found;
  return true;
}

bool TBankSampleLink::ReadSample(const TSampleInfo& info, std::vector<TStereo>& frames) {
  // Room for every byte of the entry; a length that is not whole frames
  // drops its last partial frame.
  frames.assign(static_cast<size_t>((std::max(info.Length, 0) + 7) / 8), TStereo{});
  const bool ok = fBank.GetSample(frames.data(), info);
  frames.resize(static_cast<size_t>(std::max(info.Length, 0) / 8));
  return ok;
}

void TBankSampleLink::AddSample(const std::string& fileName) { fBank.AddSample(fileName); }

}  // namespace kelvane
