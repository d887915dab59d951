/*
 * Checks which ranges come of inserting message numbers in a given order, how much of a list goes
 * into a limited number of bits, and what is read back. The order of insertion matters, since the
 * same numbers can end up in different ranges.
 */
#include "net/delivery/range_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <initializer_list>

#include "tests/net/delivery/datagram_text.h"

namespace {

using DataStructures::RangeList;
using testing::ElementsAre;
using Range = RangeList::Range;

RangeList Inserted(std::initializer_list<int> numbers) {
  RangeList list;
  for (const int number : numbers) list.Insert(static_cast<MessageNumberType>(number));
  return list;
}

TEST(RangeList, JoinsANumberOnlyToTheRangesBesideIt) {
  EXPECT_THAT(Inserted({5, 6, 7, 9}).Ranges(), ElementsAre(Range{5, 7}, Range{9, 9}));
  EXPECT_THAT(Inserted({5, 6, 7, 9, 8}).Ranges(), ElementsAre(Range{5, 9}));
  EXPECT_THAT(Inserted({5, 6, 7, 9, 8, 3}).Ranges(), ElementsAre(Range{3, 3}, Range{5, 9}));
  EXPECT_THAT(Inserted({5, 6, 7, 9, 8, 3, 4}).Ranges(), ElementsAre(Range{3, 9}));
  // A number inside or just above an earlier range gets a range of its own.
  EXPECT_THAT(Inserted({5, 9, 6}).Ranges(), ElementsAre(Range{5, 5}, Range{6, 6}, Range{9, 9}));
  // A later range, 9, follows, so the second 5 is listed again and the ranges overlap.
  EXPECT_THAT(Inserted({4, 5, 6, 9, 5}).Ranges(),
              ElementsAre(Range{4, 6}, Range{5, 5}, Range{9, 9}));
  EXPECT_THAT(Inserted({4, 5, 6, 5}).Ranges(), ElementsAre(Range{4, 6}));  // Inside the last: none.
  // 6 lies just below 7 and joins it, which also closes the gap to 5. In {5, 9, 6} no range began
  // at 7, so 6 stayed alone.
  EXPECT_THAT(Inserted({5, 7, 9, 6}).Ranges(), ElementsAre(Range{5, 7}, Range{9, 9}));
  EXPECT_THAT(Inserted({2, 9, 5, 3}).Ranges(),
              ElementsAre(Range{2, 2}, Range{3, 3}, Range{5, 5}, Range{9, 9}));
}

TEST(RangeList, DoesNotJoinAcrossTheWrap) {
  // Ranges sort by plain value, so 0 goes in front of 65535 although it follows it as a message
  // number.
  EXPECT_THAT(Inserted({65535, 0}).Ranges(), ElementsAre(Range{0, 0}, Range{65535, 65535}));
  EXPECT_THAT(Inserted({65534, 65535}).Ranges(), ElementsAre(Range{65534, 65535}));
  EXPECT_THAT(Inserted({0, 65535}).Ranges(), ElementsAre(Range{0, 0}, Range{65535, 65535}));
}

TEST(RangeList, WritesWhatSurelyFitsTheBudget) {
  RangeList list;
  // Even numbers never touch, so this makes 300 ranges of one number each.
  for (int i = 0; i < 300; ++i) list.Insert(static_cast<MessageNumberType>(2 * i));
  net::BitStream stream;
  // Each single number costs 17 bits and the rest 10, which makes 4345 of the 4383 bits. The 45
  // ranges left begin at 2 * 255 = 510, right after the last one written, 508, so none is lost or
  // written twice.
  EXPECT_EQ(list.Serialize(stream, 4383, /*removeWritten=*/true), 10 + 255 * 17);
  EXPECT_EQ(list.Size(), 45u);
  EXPECT_EQ(list.Ranges().front(), (Range{510, 510}));

  RangeList read;
  ASSERT_TRUE(read.Deserialize(stream));
  EXPECT_EQ(read.Size(), 255u);
  EXPECT_EQ(read.Ranges().back(), (Range{508, 508}));
}

TEST(RangeList, ReadsRangesAsWritten) {
  // The stream reads the bytes in place, so they must outlive it. The flag in front of the ranges
  // has to be read first, as Deserialize starts behind it.
  const auto read = [](const DatagramText& text) {
    auto bytes = text.Bytes();
    net::BitStream stream(bytes.data(), static_cast<unsigned>(bytes.size()), /*copy=*/false);
    bool flag = false;
    EXPECT_TRUE(stream.Read(flag));
    RangeList list;
    const bool ok = list.Deserialize(stream);
    return std::make_pair(ok, list.Ranges());
  };
  // Unsorted and overlapping ranges are kept as they come.
  EXPECT_EQ(read(DatagramText().Acks({{9, 12}, {3, 3}, {10, 11}})),
            std::make_pair(true, std::vector<Range>{{9, 12}, {3, 3}, {10, 11}}));
  EXPECT_FALSE(read(DatagramText().Acks({{9, 8}})).first);
  EXPECT_FALSE(read(DatagramText().Raw("1 1 0010 1 00000101 00000000 0 00000111")).first);
}

}  // namespace
