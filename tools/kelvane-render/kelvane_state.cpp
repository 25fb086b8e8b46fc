#include "kelvane_state.h"

#include <cstdio>

#include "model/param_list.h"

namespace kelvane::render {

namespace {
[[noreturn]] void NotYet() {
  throw EHostError("choosing a Kelvane bank or preset is not yet available in this build "
                   "(the bank code is missing); use --chunk FILE instead");
}
}  // namespace

bool IsKelvane(TVstHost& host) { return host.Effect().uniqueID == vst::FourCC('K', 'L', 'V', 'N'); }

bool KelvaneParamValue(int index, const std::string& name, double value, float& normalised) {
  static const TParamList model;
  if (index < 0 || index >= model.Count()) return false;
  const TParameter& shape = model[index];
  if (shape.Name() != name || shape.Type() == ptFltType || shape.Type() == ptDstType || shape.Type() == ptOscType ||
      shape.Type() == ptBool)
    return false;
  if (!(value >= shape.Min() && value <= shape.Max())) {
    char range[160];
    std::snprintf(range, sizeof range, "\"%s\" takes values from %g to %g %s", name.c_str(), shape.Min(), shape.Max(),
                  shape.Caption().c_str());
    throw EHostError(range);
  }
  // A working copy of the parameter: the model's own mapping to the host value.
  TParamList work;
  work[index].SetValue(value);
  normalised = work[index].GetVstValue();
  return true;
}

std::string KelvaneBanksFolder(const std::string& pluginFile) {
  size_t slash = pluginFile.find_last_of('/');
  return (slash == std::string::npos ? std::string("./") : pluginFile.substr(0, slash + 1)) + "banks/";
}

std::vector<std::string> KelvaneBankPresets(const std::string&, const std::string&) { NotYet(); }

std::string BuildKelvaneChunk(const std::string&, const std::string&, const std::string&) { NotYet(); }

}  // namespace kelvane::render
