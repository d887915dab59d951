/*
 * Checks a VariableStore through its player and server variants, mostly by name and sometimes by
 * slot index. Names are folded to upper case on every path, so set, find, add and destroy agree on
 * one variable per name. Slots are handed out from the lowest free one, and the upper index stays
 * one past the highest used slot, so freed slots below it remain as gaps. The tests build on that
 * order: the slot number expected after a Destroy follows from which slots were freed before it.
 */
#include "server/world/variable_store.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <initializer_list>
#include <string>

namespace {

// Gives a lower-case name, which the store keeps in upper case: slot 4 is set as "var4" and listed
// as "VAR4".
std::string NameOf(int i) { return "var" + std::to_string(i); }

// Fills slots 0 to count - 1 with int variables named after their slot.
void Fill(VariableStore& store, int count) {
  // A failed ASSERT_TRUE returns from Fill only; the calling test goes on with a partly filled
  // store.
  for (int i = 0; i < count; ++i) ASSERT_TRUE(store.SetInt(NameOf(i), i, false));
}

TEST(ScriptVariablesTest, EntryLayoutIsPacked) {
  // Each field starts four bytes after the one before, from the odd offset 41. With natural
  // alignment a four-byte field could not start before 44, so these numbers hold only while the
  // struct stays packed.
  EXPECT_EQ(offsetof(VariableEntry, readOnly), 41u);
  EXPECT_EQ(offsetof(VariableEntry, type), 45u);
  EXPECT_EQ(offsetof(VariableEntry, intValue), 49u);
  EXPECT_EQ(offsetof(VariableEntry, floatValue), 53u);
  EXPECT_EQ(offsetof(VariableEntry, stringValue), 57u);
}

TEST(ScriptVariablesTest, NamesAreFoundAndListedInUpperCase) {
  PlayerVarStore store;
  ASSERT_TRUE(store.SetInt("score_1a", 7, false));
  EXPECT_EQ(store.GetInt("SCORE_1A"), 7);
  EXPECT_EQ(store.GetInt("Score_1A"), 7);
  // Another spelling of the same name overwrites slot 0, so the upper index stays 1 and the value
  // becomes 8.
  ASSERT_TRUE(store.SetInt("SCORE_1a", 8, false));
  EXPECT_EQ(store.UpperIndex(), 1);
  ASSERT_NE(store.GetEntry(0), nullptr);
  EXPECT_EQ(store.GetEntry(0)->Name(), "SCORE_1A");
  // The entry is packed, so a field is copied out before an assertion takes a reference to it.
  EXPECT_EQ(int32_t{store.GetEntry(0)->intValue}, 8);
  // Only the letters a to z change case.
  ASSERT_TRUE(store.SetInt("\xe4x", 1, false));
  EXPECT_EQ(store.GetEntry(1)->Name(), "\xe4X");
  // 0xC4 is the capital of 0xE4 in Latin-1. A locale-aware conversion would make the two names
  // equal; here the byte is left as it was and the lookup fails.
  EXPECT_EQ(store.Find("\xc4X"), -1);
}

// Small stores compare names in their slots and large ones hash them; both find a name exactly,
// never a longer or shorter one, nor a free slot for the empty name.
TEST(ScriptVariablesTest, FindsOnlyTheExactNameInSmallAndLargeStores) {
  // With "ab" and "abc" added, the stores span 2, 4, 8, 9 and 22 slots.
  for (const int others : {0, 2, 6, 7, 20}) {
    SCOPED_TRACE(others);
    PlayerVarStore store;
    Fill(store, others);
    ASSERT_TRUE(store.SetInt("ab", 1, false));
    ASSERT_TRUE(store.SetInt("abc", 2, false));
    // Freeing slot 0 leaves a gap below the names looked up. They must keep their slots, so "ab"
    // is still at index `others`, and the gap must not answer to the empty name.
    if (others > 0) {
      ASSERT_TRUE(store.Destroy(NameOf(0)));
    }
    EXPECT_EQ(store.Find("Ab"), others);
    EXPECT_EQ(store.GetInt("ABC"), 2);
    for (const char* missing : {"a", "abcd", "b", ""})
      EXPECT_EQ(store.Find(missing), -1) << missing;

    ASSERT_TRUE(store.SetInt("", 3, false));
    // The empty name is an ordinary key once set. It takes the gap at slot 0, or slot 2 after "ab"
    // and "abc" when there were no others.
    EXPECT_EQ(store.Find(""), others > 0 ? 0 : others + 2);
    EXPECT_EQ(store.GetInt(""), 3);
  }
}

TEST(ScriptVariablesTest, NamesOfMoreThanFortyCharactersAreNeverStored) {
  PlayerVarStore store;
  const std::string forty(40, 'n');
  const std::string fortyOne(41, 'n');
  EXPECT_TRUE(store.SetString(forty, "x", false));
  EXPECT_STREQ(store.GetString(forty), "x");
  // The long name begins with the same forty characters as the stored one. If it were cut short
  // instead of refused, these calls would overwrite or destroy that variable.
  EXPECT_FALSE(store.SetInt(fortyOne, 1, false));
  EXPECT_FALSE(store.SetFloat(fortyOne, 1, false));
  EXPECT_EQ(store.Add(fortyOne), -1);
  EXPECT_EQ(store.Find(fortyOne), -1);
  EXPECT_FALSE(store.Destroy(fortyOne));
  EXPECT_EQ(store.UpperIndex(), 1);
}

TEST(ScriptVariablesTest, AFullStoreRefusesNewNamesAndReusesTheLowestFreedSlot) {
  PlayerVarStore player;
  ServerVarStore server;
  for (VariableStore* store : std::initializer_list<VariableStore*>{&player, &server}) {
    const int capacity = store->Capacity();
    SCOPED_TRACE(capacity);
    Fill(*store, capacity);
    EXPECT_EQ(store->UpperIndex(), capacity);
    EXPECT_FALSE(store->SetInt("extra", 1, false));
    EXPECT_EQ(store->Add("extra"), -1);
    // Only new names need a free slot, so a full store still accepts a write to an existing one,
    // even with another type.
    EXPECT_TRUE(store->SetFloat(NameOf(3), 2.5f, false));

    // Slot 9 is freed before slot 4, so handing slots out in the order they were freed would give
    // 9 first. "extra" must get 4, and "more" then gets 9.
    ASSERT_TRUE(store->Destroy(NameOf(9)));
    ASSERT_TRUE(store->Destroy(NameOf(4)));
    EXPECT_EQ(store->GetEntry(4), nullptr);
    ASSERT_TRUE(store->SetString("extra", "e", false));
    EXPECT_EQ(store->Find("EXTRA"), 4);
    EXPECT_EQ(store->Add("more"), 9);
    // Add claims a slot for a name without giving it a value, so its type is None although the
    // slot is taken and the store is full again.
    EXPECT_EQ(store->GetType("more"), VariableType::None);
    EXPECT_EQ(store->Add("another"), -1);

    for (const int index : {-1, capacity, capacity + 1}) EXPECT_EQ(store->GetEntry(index), nullptr);
  }
}

TEST(ScriptVariablesTest, TheUpperIndexFollowsTheHighestUsedSlot) {
  ServerVarStore store;
  EXPECT_EQ(store.UpperIndex(), 0);
  Fill(store, 3);
  // Slot 1 becomes a gap under slot 2, so the upper index stays 3. Once slot 2 goes as well, it
  // drops past both to 1.
  ASSERT_TRUE(store.Destroy(NameOf(1)));
  EXPECT_EQ(store.UpperIndex(), 3);
  ASSERT_TRUE(store.Destroy(NameOf(2)));
  EXPECT_EQ(store.UpperIndex(), 1);
  EXPECT_FALSE(store.Destroy(NameOf(2)));
  ASSERT_TRUE(store.Destroy(NameOf(0)));
  EXPECT_EQ(store.UpperIndex(), 0);
  // The freed slots are handed out again from the bottom.
  EXPECT_EQ(store.Add("a"), 0);
  EXPECT_EQ(store.Add("b"), 1);
  // Add refuses a name already present, here "a" in another case, whereas the setters overwrite
  // it.
  EXPECT_EQ(store.Add("A"), -1);
  store.UpdateUpperIndex();
  EXPECT_EQ(store.UpperIndex(), 2);
}

TEST(ScriptVariablesTest, OneVariablePerNameWhateverItsTypeAndNoConversions) {
  ServerVarStore store;
  ASSERT_TRUE(store.SetInt("v", 5, false));
  ASSERT_TRUE(store.SetFloat("v", 1.5f, false));
  EXPECT_EQ(store.UpperIndex(), 1);
  EXPECT_EQ(store.GetType("v"), VariableType::Float);
  // Reading with the wrong getter gives 0 or null and not a converted value: 1.5 does not become
  // 1.
  EXPECT_EQ(store.GetInt("v"), 0);
  EXPECT_EQ(store.GetFloat("v"), 1.5f);
  EXPECT_EQ(store.GetString("v"), nullptr);

  ASSERT_TRUE(store.SetString("v", "a longer text", false));
  ASSERT_TRUE(store.SetString("v", "short", false));
  EXPECT_STREQ(store.GetString("v"), "short");
  EXPECT_EQ(store.GetFloat("v"), 0.0f);
  ASSERT_TRUE(store.SetInt("v", -3, false));
  EXPECT_EQ(store.GetString("v"), nullptr);
  EXPECT_EQ(store.GetInt("v"), -3);

  // An empty text is still a string, unlike a missing variable.
  ASSERT_TRUE(store.SetString("empty", "", false));
  EXPECT_EQ(store.GetType("empty"), VariableType::String);
  EXPECT_STREQ(store.GetString("empty"), "");
  EXPECT_EQ(store.GetType("missing"), VariableType::None);
  EXPECT_EQ(store.GetString("missing"), nullptr);
  EXPECT_EQ(store.GetInt("missing"), 0);
  EXPECT_EQ(store.GetFloat("missing"), 0.0f);
}

TEST(ScriptVariablesTest, ALockedVariableTakesOnlyLockedWritesUntilDestroyed) {
  PlayerVarStore store;
  ASSERT_TRUE(store.SetInt("locked", 1, true));
  EXPECT_FALSE(store.SetInt("locked", 2, false));
  EXPECT_FALSE(store.SetString("locked", "x", false));
  EXPECT_FALSE(store.SetFloat("locked", 2, false));
  EXPECT_EQ(store.GetInt("locked"), 1);
  // A locked write may change the type as well as the value, and the variable stays locked
  // afterwards.
  EXPECT_TRUE(store.SetFloat("locked", 3, true));
  EXPECT_EQ(store.GetFloat("locked"), 3.0f);
  EXPECT_EQ(int32_t{store.GetEntry(0)->readOnly}, 1);

  // The lock does not stop Destroy. The name then returns to slot 0 as a new variable, with the
  // flag clear.
  ASSERT_TRUE(store.Destroy("LOCKED"));
  EXPECT_TRUE(store.SetInt("locked", 4, false));
  EXPECT_EQ(int32_t{store.GetEntry(0)->readOnly}, 0);
}

TEST(ScriptVariablesTest, AStoreRenewedEmptyForgetsEverything) {
  PlayerVarStore store;
  Fill(store, 5);
  ASSERT_TRUE(store.SetString("text", "kept until renewed", false));
  store = PlayerVarStore();
  EXPECT_EQ(store.UpperIndex(), 0);
  EXPECT_EQ(store.Find("text"), -1);
  EXPECT_EQ(store.Add("fresh"), 0);
}

TEST(ScriptVariablesTest, NameChecksumAddsTheLowNibbles) {
  EXPECT_EQ(VariableStore::NameChecksum(""), 0);
  // 'A' is 0x41 and 'B' is 0x42, so the low nibbles add up to 1 + 2 = 3.
  EXPECT_EQ(VariableStore::NameChecksum("AB"), 3);
  // 40 times 15 wraps past 256.
  EXPECT_EQ(VariableStore::NameChecksum(std::string(40, 'O')), 600 % 256);
}

}  // namespace
