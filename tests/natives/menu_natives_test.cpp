// Menus as scripts drive them: ids of 8 bits, rows and headers refused outside their columns, and
// the definition sent once to each player until the items or headers change.
#include <gtest/gtest.h>

#include <string>

#include "server/world/menu_pool.h"
#include "tests/natives/game_natives_fixture.h"
#include "tests/natives/wire_bytes.h"

namespace {

class MenuNativesTest : public GameNativesTest {
 protected:
  // The widths are 100 and 50. A menu of one column does not send the second.
  cell Create(const char* title = "Shop", cell columns = 1) {
    return Call("CreateMenu", title, columns, 10.0f, 20.0f, 100.0f, 50.0f).value;
  }
  // Dereferences the result unchecked, so the id has to belong to an existing menu.
  Menu& MenuOf(cell id) { return *game_->menuPool->Get(id); }
};

TEST_F(MenuNativesTest, CreateKeepsThirtyOneCharactersOfTheTitleAndTwoColumnsByTheLowByte) {
  // 0x102 has the low byte 2 and so makes two columns, while the 3 below gives one. The title
  // keeps 31 of 40 characters, which leaves room for the terminator in its 32-byte field.
  const cell first = Create(std::string(40, 'T').c_str(), 0x102);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(std::string(MenuOf(first).title.data()), std::string(31, 'T'));
  EXPECT_EQ(MenuOf(first).columns, 2);
  EXPECT_EQ(Create("One", 3), 2);
  EXPECT_EQ(MenuOf(2).columns, 1);

  // Ids start at 1, so the last menu gets kMenuCapacity - 1. One more gives -1.
  for (int id = 3; id < kMenuCapacity; ++id) ASSERT_EQ(Create(), id);
  EXPECT_EQ(Create(), -1);
}

TEST_F(MenuNativesTest, RowsFillUpToTwelvePerColumnAndHeadersOnlyTheTwoColumns) {
  const cell menu = Create("Shop", 2);
  for (int row = 0; row < kMenuRows; ++row) {
    ASSERT_EQ(Call("AddMenuItem", menu, 0, "Item").value, row);
  }
  // The refused row must leave the count at twelve, as the next line checks.
  EXPECT_EQ(Call("AddMenuItem", menu, 0, "Thirteenth").value, -1);
  EXPECT_EQ(MenuOf(menu).itemCount[0], kMenuRows);
  EXPECT_EQ(Call("AddMenuItem", menu, 2, "Item").value, -1);
  // The columns count their rows separately: the first is full, yet the second starts at row 0.
  EXPECT_EQ(Call("AddMenuItem", menu, 1, std::string(40, 'x')).value, 0);
  EXPECT_EQ(std::string(MenuOf(menu).items[1][0].data()), std::string(31, 'x'));

  EXPECT_EQ(Call("SetMenuColumnHeader", menu, 1, "Price").value, 1);
  EXPECT_EQ(std::string(MenuOf(menu).headers[1].data()), "Price");
  // A column other than the two changes nothing and still gives 1; only a missing menu gives 0.
  for (const cell column : {2, 3, -1}) {
    EXPECT_EQ(Call("SetMenuColumnHeader", menu, column, "Nothing").value, 1) << column;
  }
  // The first header was never set, so a write that strayed from a wrong column would show here.
  EXPECT_EQ(std::string(MenuOf(menu).headers[0].data()), "");
  EXPECT_EQ(std::string(MenuOf(menu).headers[1].data()), "Price");
  EXPECT_EQ(Call("SetMenuColumnHeader", menu + 1, 0, "Nothing").value, 0);
}

TEST_F(MenuNativesTest, IdsAreTheLowEightBitsBelow128) {
  // Makes exactly 44 menus because 300 & 0xFF is 44, so 300 must reach the last of them.
  for (int id = 1; id <= 44; ++id) ASSERT_EQ(Create(), id);
  EXPECT_EQ(Call("IsValidMenu", 300).value, 1);
  EXPECT_EQ(Call("DisableMenu", 300).value, 1);
  EXPECT_EQ(MenuOf(44).enabled, 0);
  // 200 fits in a byte but lies above the range of ids. 0 is no menu's id, and 45 is in range but
  // not yet created.
  EXPECT_EQ(Call("IsValidMenu", 200).value, 0);
  EXPECT_EQ(Call("IsValidMenu", 0).value, 0);
  EXPECT_EQ(Call("IsValidMenu", 45).value, 0);
}

TEST_F(MenuNativesTest, DisablingARowTakesItsLowByteBelowTwelve) {
  const cell menu = Create();
  EXPECT_EQ(Call("DisableMenuRow", menu, 12).value, 0);
  // 268 has the low byte 12 and is refused, while 259 has the low byte 3 and disables row 3. The
  // menu has no items, so a row can be disabled before it is filled.
  EXPECT_EQ(Call("DisableMenuRow", menu, 256 + 12).value, 0);
  EXPECT_EQ(Call("DisableMenuRow", menu, 256 + 3).value, 1);
  for (int row = 0; row < kMenuRows; ++row) EXPECT_EQ(MenuOf(menu).rowEnabled[row], row != 3);
  EXPECT_EQ(Call("DisableMenuRow", menu + 1, 3).value, 0);
}

TEST_F(MenuNativesTest, TheDefinitionGoesOnceUntilAnItemChanges) {
  GameClient& client = Join("127.0.0.71");
  const cell player = IdOf(client);
  const cell menu = Create("Shop", 1);
  ASSERT_EQ(Call("AddMenuItem", menu, 0, "Tea").value, 0);
  ASSERT_EQ(Call("SetMenuColumnHeader", menu, 0, "Drinks").value, 1);
  ASSERT_EQ(Call("DisableMenuRow", menu, 1).value, 1);

  EXPECT_EQ(Call("ShowMenuForPlayer", menu, player).value, 1);
  EXPECT_EQ(Call("ShowMenuForPlayer", menu, player).value, 1);
  // The order is the id, a 0 for one column, the title in 32 bytes, x, y and the one width. Then
  // come the menu's enabled flag and one flag for each of the twelve rows.
  WireBytes define;
  define.U8(1).U32(0).Field("Shop", 32).F32(10).F32(20).F32(100).U32(1).U32(1).U32(0);
  // Rows 0 and 1 are already written above, the second as 0 because it was disabled, so the loop
  // begins at 2.
  for (int row = 2; row < kMenuRows; ++row) define.U32(1);
  // The column ends the payload: its header, the number of its items in one byte, and just as many
  // 32-byte items, not all twelve rows.
  define.Field("Drinks", 32).U8(1).Field("Tea", 32);
  EXPECT_EQ(Payloads(client, DefineMenuRpc), std::vector<Bytes>{define});
  // Showing the menu sends its id alone, and does so on both calls, whether or not the definition
  // went with it.
  EXPECT_EQ(Payloads(client, ShowMenuForPlayerRpc), (std::vector<Bytes>{{1}, {1}}));
  EXPECT_EQ(Call("GetPlayerMenu", player).value, menu);

  // Disabling does not send the definition again; a new item does.
  ASSERT_EQ(Call("DisableMenu", menu).value, 1);
  ASSERT_EQ(Call("ShowMenuForPlayer", menu, player).value, 1);
  EXPECT_TRUE(Payloads(client, DefineMenuRpc).empty());
  // The new item takes row 1 although that row is disabled.
  ASSERT_EQ(Call("AddMenuItem", menu, 0, "Coffee").value, 1);
  ASSERT_EQ(Call("ShowMenuForPlayer", menu, player).value, 1);
  EXPECT_EQ(Payloads(client, DefineMenuRpc).size(), 1u);
  // Two shows since the last look: the one after `DisableMenu` and the one after the new item.
  EXPECT_EQ(Payloads(client, ShowMenuForPlayerRpc).size(), 2u);
}

TEST_F(MenuNativesTest, HidingAndDestroyingLeaveThePlayersCurrentMenu) {
  GameClient& client = Join("127.0.0.72");
  const cell player = IdOf(client);
  // 255 stands for no menu, as before the first one is shown.
  EXPECT_EQ(Call("GetPlayerMenu", player).value, 255);
  const cell menu = Create();
  ASSERT_EQ(Call("ShowMenuForPlayer", menu, player).value, 1);
  EXPECT_EQ(Call("HideMenuForPlayer", menu, player).value, 1);
  EXPECT_EQ(Payloads(client, HideMenuForPlayerRpc), std::vector<Bytes>{{1}});
  // Hiding sends the packet but keeps the id, so this value tells which menu was shown last, not
  // whether it is on the screen.
  EXPECT_EQ(Call("GetPlayerMenu", player).value, menu);

  EXPECT_EQ(Call("DestroyMenu", menu).value, 1);
  EXPECT_EQ(Call("DestroyMenu", menu).value, 0);
  EXPECT_EQ(Call("IsValidMenu", menu).value, 0);
  // The id even outlives the menu itself, so it may name one that no longer exists.
  EXPECT_EQ(Call("GetPlayerMenu", player).value, menu);
  EXPECT_EQ(Call("HideMenuForPlayer", menu, player).value, 0);
  EXPECT_TRUE(Payloads(client, HideMenuForPlayerRpc).empty());
}

TEST_F(MenuNativesTest, RefuseAPlayerWhoIsNotConnected) {
  GameClient& client = Join("127.0.0.73");
  const cell menu = Create();
  // The id after the only client's, so no player has it.
  const cell stranger = IdOf(client) + 1;
  EXPECT_EQ(Call("ShowMenuForPlayer", menu, stranger).value, 0);
  EXPECT_EQ(Call("HideMenuForPlayer", menu, stranger).value, 0);
  EXPECT_EQ(Call("GetPlayerMenu", stranger).value, 255);
  EXPECT_EQ(Call("GetPlayerMenu", 1000).value, 255);
  EXPECT_TRUE(Payloads(client, ShowMenuForPlayerRpc).empty());
}

TEST_F(MenuNativesTest, WithoutAGamemodeNothingIsMadeAndNoRowIsGiven) {
  const cell menu = Create();
  // The menus go with the gamemode. `CreateMenu` and `AddMenuItem` then fail with -1, since 0 is a
  // valid row, while the natives that answer yes or no give 0.
  game_->EndGameMode();
  EXPECT_EQ(Create(), -1);
  EXPECT_EQ(Call("AddMenuItem", menu, 0, "Item").value, -1);
  EXPECT_EQ(Call("SetMenuColumnHeader", menu, 0, "Item").value, 0);
  EXPECT_EQ(Call("IsValidMenu", menu).value, 0);
  EXPECT_EQ(Call("DestroyMenu", menu).value, 0);
  EXPECT_EQ(Call("GetPlayerMenu", 0).value, 255);
}

}  // namespace
