/*
 * Builds and maintains a preset. The constructor creates one parameter object per table row
 * through CreateParameter, adds the synth envelopes, and routes envelope and tuning-map change
 * events into DoChange, which forwards them to the single OnChange handler. The list owns its
 * items, and Add and SetItem keep each item's Index equal to its position. Clone and Assign copy
 * values, envelopes, tuning map and names. Assign goes through the name setters, so it fires
 * OnChange, while Clone writes the fields directly.
 */
#include "model/param_list.h"

#include <cstdio>

#include "core/folders.h"
#include "core/paths.h"

namespace kelvane {

TParamList::TParamList(TPresetList* aBank, float aSampleRate)
    : fPresetName("- Empty -"),
      fBank(aBank),
      fEnvList(std::make_unique<TEnvList>(aSampleRate)),
      fTuningMap(std::make_unique<TTuningMap>()) {
  fItems.reserve(kParamCount);
  // Rows are added in table order, so each parameter's Index equals its row and the TParamIndex
  // constants address it.
  for (const TVSTParam& row : kParamTable) Add(CreateParameter(row));
  fItems[piDelayTimeLeft]->SetFine(true);
  fItems[piDelayTimeRight]->SetFine(true);
  fEnvList->AddSynthEnvelopes();
  // Wiring has to follow AddSynthEnvelopes, because only the envelopes present at this point get a
  // change handler.
  WireEnvelopes();
  fTuningMap->OnChange = [this](TTuningMap&) { DoChange(); };
}

TParamList::~TParamList() = default;

void TParamList::WireEnvelopes() {
  for (int i = 0; i < fEnvList->Count(); ++i)
    fEnvList->GetEnvelope(i).SetOnChange([this](TEnvelope&) { DoChange(); });
}

void TParamList::Add(std::unique_ptr<TParameter> Parameter) {
  KELVANE_ASSERT(Parameter != nullptr);
  Parameter->SetIndex(static_cast<int32_t>(fItems.size()));
  fItems.push_back(std::move(Parameter));
}

TParameter& TParamList::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "List index out of bounds (%d)", Index);
    throw EParamListError(buf);
  }
  return *fItems[static_cast<size_t>(Index)];
}

void TParamList::SetItem(int Index, std::unique_ptr<TParameter> Value) {
  // The call is made only for its range check, so a bad index throws EParamListError before the
  // old item is released.
  GetItem(Index);  // index check
  KELVANE_ASSERT(Value != nullptr);
  Value->SetIndex(Index);
  fItems[static_cast<size_t>(Index)] = std::move(Value);
}

void TParamList::DoChange() {
  if (fOnChange) fOnChange(*this);
}

void TParamList::SetPresetName(const std::string& v) {
  if (v == fPresetName) return;
  fPresetName = v;
  DoChange();
}

std::string TParamList::SampleFilePath(const std::string& name) {
  return ExpandFileName(Folders().Data, NormalizePath(name));
}

bool TParamList::SampleNameValid(const std::string& name) {
  // A '?' marks a sample stored in a bank; such a name counts as valid without any file check.
  if (name.find('?') != std::string::npos) return true;
  if (name.empty()) return false;
  return FileExists(SampleFilePath(name));
}

void TParamList::SetSampleName(const std::string& v) {
  // Valid is set before the name is stored and before OnChange fires, so handlers see both
  // updated.
  fValid = SampleNameValid(v);
  fSampleName = v;
  DoChange();
}

std::unique_ptr<TParamList> TParamList::Clone() const {
  auto copy = std::make_unique<TParamList>(fBank, SampleRate());
  // The copy starts from its own default parameters, envelopes and tuning map; only values are
  // copied, for rows present in both lists.
  for (int i = 0; i < kParamCount && i < Count(); ++i) copy->fItems[static_cast<size_t>(i)]->CopyFrom(*fItems[static_cast<size_t>(i)]);
  copy->fPresetName = "Clone of " + fPresetName;
  copy->fSampleName = fSampleName;
  copy->fValid = fValid;
  copy->fEnvList->CopyFrom(*fEnvList);
  copy->fTuningMap->CopyFrom(*fTuningMap);
  // The handler is shared, so changes to the clone reach it with the clone as Sender.
  copy->fOnChange = fOnChange;
  return copy;
}

void TParamList::Assign(const TParamList& List) {
  KELVANE_ASSERT(List.Count() == kParamCount && Count() == kParamCount);
  if (&List == this) return;
  for (int i = 0; i < kParamCount; ++i) fItems[static_cast<size_t>(i)]->CopyFrom(*List.fItems[static_cast<size_t>(i)]);
  fEnvList->CopyFrom(*List.fEnvList);
  fTuningMap->CopyFrom(*List.fTuningMap);
  // Names come last through the setters, so OnChange fires after all values are in. SetSampleName
  // also recomputes Valid from the name instead of taking List's flag.
  SetPresetName(List.fPresetName);
  SetSampleName(List.fSampleName);
}

}  // namespace kelvane
