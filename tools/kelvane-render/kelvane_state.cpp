#include "kelvane_state.h"

namespace kelvane::render {

namespace {
[[noreturn]] void NotYet() {
  throw EHostError("choosing a Kelvane bank or preset is not yet available in this build "
                   "(the bank code is missing); use --chunk FILE instead");
}
}  // namespace

bool IsKelvane(TVstHost& host) { return host.Effect().uniqueID == vst::FourCC('K', 'L', 'V', 'N'); }

std::string KelvaneBanksFolder(const std::string& pluginFile) {
  size_t slash = pluginFile.find_last_of('/');
  return (slash == std::string::npos ? std::string("./") : pluginFile.substr(0, slash + 1)) + "banks/";
}

std::vector<std::string> KelvaneBankPresets(const std::string&, const std::string&) { NotYet(); }

std::string BuildKelvaneChunk(const std::string&, const std::string&, const std::string&) { NotYet(); }

}  // namespace kelvane::render
