#include "server/world/weapon_names.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(WeaponNameTest, NamesTheWeaponsLetterForLetter) {
  const std::vector<std::pair<int, std::string>> names{{1, "Brass Knuckles"},
                                                       {3, "Nite Stick"},
                                                       {11, "Dildo"},
                                                       {18, "Molotov Cocktail"},
                                                       {22, "Colt 45"},
                                                       {36, "Heat Seaker"},
                                                       {46, "Parachute"},
                                                       {49, "Vehicle"},
                                                       {54, "Splat"},
                                                       {0, ""},
                                                       {19, ""},
                                                       {47, ""},
                                                       {55, ""},
                                                       {255, ""},
                                                       {-1, ""}};
  for (const auto& [id, name] : names) EXPECT_EQ(WeaponName(id), name) << id;
}

}  // namespace
