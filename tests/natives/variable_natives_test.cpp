// Player and server variables as scripts see them: one variable per name in any case, typed reads
// that never convert, the lowest free slot for a new name, and a listing by slot.
#include <gtest/gtest.h>

#include <string>

#include "natives/game_natives.h"
#include "natives/variable_natives.h"
#include "server/world/player_pool.h"
#include "support/world/world_test.h"

namespace {

// The server's store outlives every test; each test starts from an empty one.
void EmptyServerVariables() {
  ServerVarStore& store = ServerVariables();
  for (int slot = store.UpperIndex() - 1; slot >= 0; --slot) {
    if (const VariableEntry* entry = store.GetEntry(slot))
      store.Destroy(std::string(entry->Name()));
  }
}

class VariableNativesTest : public WorldTest {
 protected:
  void SetUp() override {
    EmptyServerVariables();
    SetNatives(RegisterGameNatives);
    StartGame(nullptr);
    player_ = IdOf(Join("127.0.0.31"));
  }
  void TearDown() override { EmptyServerVariables(); }

  // The natives of one store, with the player's id in front for the player's.
  template <typename... Arguments>
  NativeOutcome Var(bool ofPlayer, std::string_view family, std::string_view rest,
                    const Arguments&... arguments) {
    const std::string native =
        std::string(family) + (ofPlayer ? "PVar" : "SVar") + std::string(rest);
    return ofPlayer ? Call(native, player_, arguments...) : Call(native, arguments...);
  }

  cell player_ = 0;
};

TEST_F(VariableNativesTest, OneTypedVariablePerNameInAnyCaseInBothStores) {
  for (const bool ofPlayer : {false, true}) {
    SCOPED_TRACE(ofPlayer ? "player" : "server");
    EXPECT_EQ(Var(ofPlayer, "Set", "Int", "score", 42).value, 1);
    EXPECT_EQ(Var(ofPlayer, "Get", "Int", "SCORE").value, 42);
    EXPECT_EQ(Var(ofPlayer, "Get", "Type", "Score").value, 1);
    // A read of another type gives that reader's empty result.
    EXPECT_EQ(Var(ofPlayer, "Get", "Float", "score").Float(), 0.0f);
    const NativeOutcome unchanged =
        Var(ofPlayer, "Get", "String", "score", OutBuffer(8, "keep"), 8);
    EXPECT_EQ(unchanged.value, 0);
    EXPECT_EQ(unchanged.Text(ofPlayer ? 2 : 1), "keep");

    // Setting another type replaces the value and the type.
    EXPECT_EQ(Var(ofPlayer, "Set", "Float", "sCoRe", 2.5f).value, 1);
    EXPECT_EQ(Var(ofPlayer, "Get", "Float", "score").Float(), 2.5f);
    EXPECT_EQ(Var(ofPlayer, "Get", "Int", "score").value, 0);
    EXPECT_EQ(Var(ofPlayer, "Get", "Type", "score").value, 3);

    EXPECT_EQ(Var(ofPlayer, "Set", "String", "score", "Bertram").value, 1);
    const NativeOutcome cut = Var(ofPlayer, "Get", "String", "score", OutBuffer(5), 5);
    EXPECT_EQ(cut.value, 4);
    EXPECT_EQ(cut.Text(ofPlayer ? 2 : 1), "Bert");
    EXPECT_EQ(Var(ofPlayer, "Get", "Type", "score").value, 2);

    // An empty text is a string all the same.
    EXPECT_EQ(Var(ofPlayer, "Set", "String", "empty", "").value, 1);
    EXPECT_EQ(Var(ofPlayer, "Get", "Type", "empty").value, 2);
    EXPECT_EQ(Var(ofPlayer, "Get", "String", "empty", OutBuffer(4, "abc"), 4).value, 0);

    EXPECT_EQ(Var(ofPlayer, "Delete", "", "SCORE").value, 1);
    EXPECT_EQ(Var(ofPlayer, "Delete", "", "score").value, 0);
    EXPECT_EQ(Var(ofPlayer, "Get", "Type", "score").value, 0);
  }
}

TEST_F(VariableNativesTest, RefuseEmptyAndOverlongNames) {
  const std::string forty(40, 'n');
  for (const bool ofPlayer : {false, true}) {
    SCOPED_TRACE(ofPlayer ? "player" : "server");
    EXPECT_EQ(Var(ofPlayer, "Set", "Int", "", 1).value, 0);
    EXPECT_EQ(Var(ofPlayer, "Set", "String", "", "text").value, 0);
    EXPECT_EQ(Var(ofPlayer, "Set", "Float", "", 1.0f).value, 0);
    EXPECT_EQ(Var(ofPlayer, "Get", "Type", "").value, 0);
    EXPECT_EQ(Var(ofPlayer, "Delete", "", "").value, 0);
    EXPECT_EQ(Var(ofPlayer, "Set", "Int", forty, 7).value, 1);
    EXPECT_EQ(Var(ofPlayer, "Get", "Int", forty).value, 7);
    EXPECT_EQ(Var(ofPlayer, "Set", "Int", forty + "n", 7).value, 0);
    EXPECT_EQ(Var(ofPlayer, "Get", "Type", forty + "n").value, 0);
  }
}

TEST_F(VariableNativesTest, ListByTheLowestFreeSlotUpToTheUpperIndex) {
  for (const bool ofPlayer : {false, true}) {
    SCOPED_TRACE(ofPlayer ? "player" : "server");
    const size_t buffer = ofPlayer ? 2 : 1;
    EXPECT_EQ(Var(ofPlayer, "Get", "sUpperIndex").value, 0);
    for (const char* name : {"alpha", "beta", "gamma"}) Var(ofPlayer, "Set", "Int", name, 1);
    EXPECT_EQ(Var(ofPlayer, "Get", "sUpperIndex").value, 3);
    Var(ofPlayer, "Delete", "", "beta");
    EXPECT_EQ(Var(ofPlayer, "Get", "sUpperIndex").value, 3);

    const NativeOutcome first = Var(ofPlayer, "Get", "NameAtIndex", 0, OutBuffer(16), 16);
    EXPECT_EQ(first.value, 5);
    EXPECT_EQ(first.Text(buffer), "ALPHA");
    // A free slot, and one past the store, read as the empty name.
    for (const cell index : {1, 2000, -1}) {
      const NativeOutcome empty = Var(ofPlayer, "Get", "NameAtIndex", index, OutBuffer(8, "x"), 8);
      EXPECT_EQ(empty.value, 0) << index;
      EXPECT_EQ(empty.Text(buffer), "") << index;
    }
    // The freed slot goes to the next new name.
    Var(ofPlayer, "Set", "Float", "delta", 1.0f);
    EXPECT_EQ(Var(ofPlayer, "Get", "NameAtIndex", 1, OutBuffer(16), 16).Text(buffer), "DELTA");
    Var(ofPlayer, "Delete", "", "gamma");
    Var(ofPlayer, "Delete", "", "delta");
    EXPECT_EQ(Var(ofPlayer, "Get", "sUpperIndex").value, 1);
  }
}

TEST_F(VariableNativesTest, KeepEachPlayersOwnAndFailForAnAbsentPlayer) {
  const cell other = IdOf(Join("127.0.0.32"));
  EXPECT_EQ(Call("SetPVarInt", player_, "money", 5).value, 1);
  EXPECT_EQ(Call("GetPVarInt", other, "money").value, 0);
  EXPECT_EQ(Call("GetPVarInt", player_ + 0x10000, "money").value, 5);
  EXPECT_EQ(Call("GetSVarInt", "money").value, 0);

  for (const cell absent : {cell{999}, cell{1000}, cell{-1}}) {
    EXPECT_EQ(Call("SetPVarInt", absent, "money", 5).value, 0);
    EXPECT_EQ(Call("GetPVarsUpperIndex", absent).value, 0);
    EXPECT_EQ(Call("GetPVarString", absent, "money", OutBuffer(4, "abc"), 4).Text(2), "abc");
  }

  // A gamemode's end renews every player's store; the server's stays.
  EXPECT_EQ(Call("SetSVarInt", "money", 9).value, 1);
  game_->EndGameMode();
  EXPECT_EQ(Call("GetPVarInt", player_, "money").value, 0);
  EXPECT_EQ(Call("GetPVarsUpperIndex", player_).value, 0);
  EXPECT_EQ(Call("GetSVarInt", "money").value, 9);

  game_->playerPool->RemovePlayer(static_cast<PlayerIndex>(player_), 1);
  EXPECT_EQ(Call("SetPVarInt", player_, "money", 5).value, 0);
}

// The server's variables need no game, and outlast gamemodes.
TEST(ServerVariableNatives, NeedNoGame) {
  EmptyServerVariables();
  EXPECT_EQ(CallNative(RegisterGameNatives, "SetSVarInt", "round", 3).value, 1);
  EXPECT_EQ(CallNative(RegisterGameNatives, "GetSVarInt", "ROUND").value, 3);
  EXPECT_EQ(CallNative(RegisterGameNatives, "GetSVarsUpperIndex").value, 1);
  EmptyServerVariables();
}

}  // namespace
