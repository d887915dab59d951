// Menus: their definitions, when they are sent, and what a leaver leaves behind.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "server/world/menu_pool.h"
#include "server/world/player_pool.h"
#include "tests/server/world/screen_fixture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Bytes = std::vector<uint8_t>;

// A 32-byte text field.
Bytes Field(const std::string& text) {
  // The text must not be longer than 32 bytes, because the copy does not grow the field. The rest
  // stays zero.
  Bytes field(32, 0);
  std::copy(text.begin(), text.end(), field.begin());
  return field;
}

// Each of the twelve rows is sent as a 32-bit integer, low byte first, so an enabled one is 1, 0,
// 0, 0.
const Bytes kAllRowsEnabled = [] {
  Bytes rows;
  for (int row = 0; row < 12; ++row) rows.insert(rows.end(), {1, 0, 0, 0});
  return rows;
}();

// Most tests use a pool of their own built over the fixture's game. Its ids start afresh, so the
// first menu made in a test is 1, which the expected payloads rely on.
class MenuPoolTest : public ScreenFixture {
 protected:
  void SetUp() override {
    ScreenFixture::SetUp();
    pool_ = std::make_unique<MenuPool>(*game_);
  }

  // Callers get a reference into the pool, good until the menu is destroyed. The check is an
  // EXPECT because a gtest ASSERT cannot be used in a function that returns a value.
  Menu& MakeMenu(int32_t columns) {
    const MenuIndex id = pool_->Create("Shop", 1.0f, 2.0f, columns, 100.0f, 50.0f);
    EXPECT_NE(id, kNoMenu);
    return *pool_->Get(id);
  }

  std::unique_ptr<MenuPool> pool_;
};

TEST_F(MenuPoolTest, HandsOutIds1To127) {
  // Id 0 is never handed out, so there is room for one menu fewer than the capacity, and
  // destroying 0 fails like any other bad id.
  for (int id = 1; id < kMenuCapacity; ++id) {
    ASSERT_EQ(pool_->Create("m", 0, 0, 1, 0, 0), id);
  }
  EXPECT_EQ(pool_->Create("m", 0, 0, 1, 0, 0), kNoMenu);
  EXPECT_TRUE(pool_->Destroy(64));
  EXPECT_FALSE(pool_->Destroy(64));
  for (const int bad : {0, 128, 255, -1}) EXPECT_FALSE(pool_->Destroy(bad)) << bad;
  EXPECT_EQ(pool_->Create("m", 0, 0, 1, 0, 0), 64);
  // A player without a menu holds kNoMenu from the start, for low and high player ids alike.
  EXPECT_EQ(pool_->currentMenu[0], kNoMenu);
  EXPECT_EQ(pool_->currentMenu[999], kNoMenu);
}

TEST_F(MenuPoolTest, DefinesAOneColumnMenuWithoutTheSecondColumn) {
  Menu& menu = MakeMenu(3);  // Anything but 2 gives one column.
  EXPECT_EQ(menu.AddItem(0, "Pistol"), 0);
  EXPECT_EQ(menu.AddItem(0, "Rifle"), 1);
  menu.SetColumnHeader(0, "Weapons");
  menu.SetColumnHeader(1, "Ignored when sent");
  menu.ShowForPlayer(player_);
  // The column flag and the enabled state take four bytes each, the id and the item count one.
  // With a single column, the width of 50 and the second header are left out altogether and not
  // sent as zeros.
  const Bytes definition = Concat({{1, 0, 0, 0, 0},  // Id, one column.
                                   Field("Shop"),
                                   {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40},  // x, y.
                                   {0x00, 0x00, 0xC8, 0x42},  // Width of column 1.
                                   {1, 0, 0, 0},              // Enabled.
                                   kAllRowsEnabled,
                                   Field("Weapons"),
                                   {2},
                                   Field("Pistol"),
                                   Field("Rifle")});
  EXPECT_THAT(ReceivedIds(First()), ElementsAre(DefineMenuRpc, ShowMenuForPlayerRpc));
  // ReceivedIds has just taken out the first definition. The one found below was sent again,
  // because clearing the flags made the menu look unsent.
  menu.ResetPlayerFlags();
  menu.ShowForPlayer(player_);
  EXPECT_THAT(PayloadsSoFar(First(), DefineMenuRpc), ElementsAre(definition));
  EXPECT_THAT(PayloadsSoFar(First(), ShowMenuForPlayerRpc), ElementsAre(Bytes{1}));
}

TEST_F(MenuPoolTest, DefinesATwoColumnMenuWithBothColumnsAndTheStateOfItsRows) {
  // 0x202 is 514, but only its low byte, 2, counts, so the menu gets two columns.
  Menu& menu = MakeMenu(0x202);  // Not 2, but its low byte is.
  EXPECT_EQ(menu.AddItem(1, "Right"), 0);
  EXPECT_EQ(menu.AddItem(0, "Left"), 0);
  menu.SetColumnHeader(1, "Price");
  menu.enabled = 0;  // As `DisableMenu` and `DisableMenuRow` write them.
  menu.rowEnabled[11] = 0;
  // Sends the definition without showing the menu.
  menu.InitForPlayer(player_);
  Bytes rows = kAllRowsEnabled;
  // Row 11 starts at byte 11 * 4 = 44.
  rows[44] = 0;
  // Each column is sent whole, header, count and items, before the next one begins. The counts are
  // separate, which is why both items above got row 0. The left header was never set and goes out
  // as an empty field.
  const Bytes definition = Concat({{1, 1, 0, 0, 0},  // Id, two columns.
                                   Field("Shop"),
                                   {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0x40},
                                   {0x00, 0x00, 0xC8, 0x42, 0x00, 0x00, 0x48, 0x42},  // Widths.
                                   {0, 0, 0, 0},
                                   rows,
                                   Field(""),
                                   {1},
                                   Field("Left"),
                                   Field("Price"),
                                   {1},
                                   Field("Right")});
  EXPECT_THAT(PayloadsSoFar(First(), DefineMenuRpc), ElementsAre(definition));
}

TEST_F(MenuPoolTest, SendsTheDefinitionOnceUntilItsContentChanges) {
  Menu& menu = MakeMenu(1);
  menu.ShowForPlayer(player_);
  menu.ShowForPlayer(player_);
  menu.enabled = 0;  // Disabling is no change of content.
  // The definition is not repeated, so a client that already has it does not learn here that the
  // menu was disabled.
  menu.ShowForPlayer(player_);
  menu.HideForPlayer(player_);
  // Adding an item sends nothing by itself. It only marks the definition as unsent, and the next
  // show puts it in front of the menu again. Setting a header does the same.
  menu.AddItem(0, "new");
  menu.ShowForPlayer(player_);
  menu.SetColumnHeader(0, "new");
  menu.ShowForPlayer(player_);
  EXPECT_THAT(ReceivedIds(First()),
              ElementsAre(DefineMenuRpc, ShowMenuForPlayerRpc, ShowMenuForPlayerRpc,
                          ShowMenuForPlayerRpc, HideMenuForPlayerRpc, DefineMenuRpc,
                          ShowMenuForPlayerRpc, DefineMenuRpc, ShowMenuForPlayerRpc));
  // Bad player ids are dropped without a message, so they have to be checked before they are used
  // as an index into the sent flags.
  menu.ShowForPlayer(kPlayerCapacity);
  menu.InitForPlayer(kNoPlayer);
  menu.HideForPlayer(-1);
  EXPECT_THAT(ReceivedIds(First()), IsEmpty());
}

TEST_F(MenuPoolTest, HoldsTwelveItemsAColumnCutTo31Characters) {
  Menu& menu = MakeMenu(2);
  for (int row = 0; row < kMenuRows; ++row) {
    ASSERT_EQ(menu.AddItem(0, "item " + std::to_string(row)), row);
  }
  // This sets the sent flag, which the refused items below must leave set. Had one of them cleared
  // it, the definition would go out again for nothing.
  menu.InitForPlayer(player_);
  EXPECT_EQ(menu.AddItem(0, "thirteenth"), kNoMenuRow);
  EXPECT_EQ(menu.AddItem(2, "no such column"), kNoMenuRow);
  EXPECT_EQ(menu.AddItem(-1, "no such column"), kNoMenuRow);
  EXPECT_TRUE(menu.sent.test(player_));  // A refused item changes nothing.
  EXPECT_EQ(menu.itemCount[0], 12);
  // A field has 32 bytes and the last is kept for the closing zero, so 40 characters become 31.
  EXPECT_EQ(menu.AddItem(1, std::string(40, 'r')), 0);
  EXPECT_EQ(std::string(menu.items[1][0].data()), std::string(31, 'r'));

  const MenuIndex longTitle = pool_->Create(std::string(40, 't'), 0, 0, 1, 0, 0);
  pool_->Get(longTitle)->InitForPlayer(player_);
  const std::vector<Bytes> definitions = PayloadsSoFar(First(), DefineMenuRpc);
  ASSERT_EQ(definitions.size(), 2u);
  // The title follows the id byte and the four bytes of the column flag, so it fills bytes 5 to
  // 36.
  EXPECT_EQ(Bytes(definitions[1].begin() + 5, definitions[1].begin() + 37),
            Field(std::string(31, 't')));
}

TEST_F(MenuPoolTest, ALeaversIdKeepsNeitherHisMenuNorTheSentDefinitions) {
  Menu& first = MakeMenu(1);
  Menu& second = MakeMenu(1);
  GameClient* other = Join("127.0.0.7");
  ASSERT_NE(other, nullptr);
  first.ShowForPlayer(player_);
  second.ShowForPlayer(player_);
  first.ShowForPlayer(other->PlayerIndex());
  // The current menu is a separate record that the test writes itself. The two players get
  // different ones, so that clearing the wrong entry would show.
  pool_->currentMenu[player_] = second.id;
  pool_->currentMenu[other->PlayerIndex()] = first.id;

  // Clears the player's sent flag in every menu and his current menu, and must touch nothing of
  // the other player's.
  pool_->RemovePlayer(player_);
  EXPECT_EQ(pool_->currentMenu[player_], kNoMenu);
  EXPECT_FALSE(first.sent.test(player_));
  EXPECT_FALSE(second.sent.test(player_));
  EXPECT_EQ(pool_->currentMenu[other->PlayerIndex()], first.id);
  EXPECT_TRUE(first.sent.test(other->PlayerIndex()));

  // The next holder of the id gets the definition before the menu.
  PayloadsSoFar(First(), DefineMenuRpc);
  // The definitions sent earlier were taken out just above, so the single one counted next is new.
  first.ShowForPlayer(player_);
  EXPECT_EQ(PayloadsSoFar(First(), DefineMenuRpc).size(), 1u);

  // A joining player needs the definitions anew too, and keeps his current menu.
  pool_->ResetPlayerFlags(other->PlayerIndex());
  // Unlike RemovePlayer, this forgets only which definitions were sent.
  EXPECT_FALSE(first.sent.test(other->PlayerIndex()));
  EXPECT_EQ(pool_->currentMenu[other->PlayerIndex()], first.id);
  pool_->RemovePlayer(kNoPlayer);
  EXPECT_TRUE(pool_->Destroy(first.id));
}

TEST_F(MenuPoolTest, AGameLeaverTakesHisMenuStateWithHim) {
  // The game's own pool is used here and not pool_, because a player leaving through the player
  // pool clears his state only in the former.
  MenuPool& menus = *game_->menuPool;
  Menu& menu = *menus.Get(menus.Create("Shop", 0, 0, 1, 0, 0));
  menu.ShowForPlayer(player_);
  menus.currentMenu[player_] = menu.id;
  ASSERT_TRUE(game_->playerPool->RemovePlayer(player_, 1));
  EXPECT_EQ(menus.currentMenu[player_], kNoMenu);
  EXPECT_FALSE(menu.sent.test(player_));
}

}  // namespace
