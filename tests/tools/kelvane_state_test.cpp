#include "kelvane_state.h"

#include <gtest/gtest.h>

#include "model/param_list.h"

namespace kelvane::render {
namespace {

int IndexOf(const TParamList& list, const std::string& name) {
  for (int i = 0; i < list.Count(); ++i)
    if (list[i].Name() == name) return i;
  return -1;
}

TEST(KelvaneState, ParameterValuesInTheirOwnUnitsMapThroughTheModel) {
  TParamList list;
  int cutoff = IndexOf(list, "Filter Cutoff");
  ASSERT_GE(cutoff, 0);
  for (double hz : {20.0, 800.0, 1000.0, 20000.0}) {
    float normalised = -1;
    ASSERT_TRUE(KelvaneParamValue(cutoff, "Filter Cutoff", hz, normalised));
    list[cutoff].SetVstValue(normalised);
    EXPECT_NEAR(list[cutoff].Value(), hz, hz * 1e-4) << hz;
  }
  float normalised = 0;
  EXPECT_THROW(KelvaneParamValue(cutoff, "Filter Cutoff", 5, normalised), EHostError);
  // Another name at that index, or a parameter chosen by name: left to the display search.
  EXPECT_FALSE(KelvaneParamValue(cutoff, "Something Else", 800, normalised));
  EXPECT_FALSE(KelvaneParamValue(IndexOf(list, "Filter Type"), "Filter Type", 2, normalised));
  EXPECT_FALSE(KelvaneParamValue(list.Count(), "Filter Cutoff", 800, normalised));
}

TEST(KelvaneState, BanksFolderLiesBesideThePlugin) {
  EXPECT_EQ(KelvaneBanksFolder("/opt/x/Kelvane/Kelvane.so"), "/opt/x/Kelvane/banks/");
  EXPECT_EQ(KelvaneBanksFolder("Kelvane.so"), "./banks/");
}

}  // namespace
}  // namespace kelvane::render
