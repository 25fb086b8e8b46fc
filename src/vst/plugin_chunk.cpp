// The state chunk the host saves with its session:
//   A4 'K' 'C' 'H', the bank's short file name as a counted string (UTF-8),
//   the bank's current preset number (32-bit), the edited preset's stream.

#include <cstdio>
#include <cstring>

#include <algorithm>

#include "core/errors.h"
#include "core/paths.h"
#include "core/stream.h"
#include "core/user_interface.h"
#include "model/counted_string.h"
#include "model/param_list.h"
#include "model/preset_list.h"
#include "vst/plugin.h"

namespace kelvane::vst {
namespace {

constexpr uint8_t kChunkMagic[4] = {0xA4, 'K', 'C', 'H'};

bool ChunkBankNameAllowed(const std::string& name) {
  if (name.empty()) return false;
  if (IsAbsolutePath(name)) return true;
  const std::string path = NormalizePath(name);
  size_t start = 0;
  while (start <= path.size()) {
    const size_t end = std::min(path.find('/', start), path.size());
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

VstInt32 TPlugin::GetChunk(void** data, bool /*isPreset*/) {
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  SyncPreset();
  TMemoryStream stream;
  stream.WriteBuffer(kChunkMagic, 4);
  WriteCountedString(stream, fBank->GetShortFileName());
  stream.WriteInt32(fBank->CurrentPresetNum());
  fPreset->SaveToStream(stream);
  fChunk = stream.Bytes();
  *data = fChunk.data();
  return static_cast<VstInt32>(fChunk.size());
}

VstInt32 TPlugin::SetChunk(void* data, VstInt32 byteSize, bool /*isPreset*/) {
  if (data == nullptr || byteSize < 4 || std::memcmp(data, kChunkMagic, 4) != 0) return 0;
  std::lock_guard<std::recursive_mutex> guard(fPresetLock);
  SyncPreset();
  const bool wasLoading = fLoading;
  fLoading = true;
  VstInt32 answer = 0;
  try {
    TMemoryStream stream(data, byteSize);
    stream.SetPosition(4);
    const std::string bankName = ReadCountedString(stream);
    const int32_t presetNumber = stream.ReadInt32();

    // The chunk names the bank by its file in the banks folder (or by an
    // absolute name); the bank's own loader resolves it. A relative name
    // that climbs out of the banks folder is not followed.
    if (ChunkBankNameAllowed(bankName))
      fBank->LoadFromFile(bankName);
    else
      std::fprintf(stderr, "Kelvane: the saved state names the bank \"%s\" outside the banks folder\n", bankName.c_str());
    // The bank's index notification plays that bank preset.
    fBank->SetCurrentPresetNum(presetNumber);

    // The edited state wins. It is read apart first, so that a damaged
    // stream leaves the bank preset playing.
    TParamList incoming(fBank.get(), SampleRate());
    incoming.LoadFromStream(stream, "");
    fPreset->Assign(incoming);
    UpdatePreset(false);
    answer = 1;
  } catch (const EAbort&) {
    // Already reported by the loader.
  } catch (const EKelvaneError& e) {
    ShowError(std::string("The saved state could not be restored.\r\n") + e.what());
  } catch (const std::exception& e) {
    ShowError(std::string("The saved state could not be restored.\r\n") + e.what());
  }
  fLoading = wasLoading;
  return answer;
}

}  // namespace kelvane::vst
