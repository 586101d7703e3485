#include "machine/disk/name_record.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace machine {
namespace {

using Pairs = std::vector<std::pair<std::string_view, std::string_view>>;

// What the encoder writes, the decoder reads back: the folder, the kind and
// every pair, names of any bytes (a host name is no C string) included.
TEST(NameRecordTest, RecordsReadBackAsWritten) {
  const std::string odd_host("a\0b\xC3\x9C" "ber.ans", 10);
  const Pairs pairs = {{"sunset.ans", "SUNSET.ANS"}, {"My Best Picture.ans", "MYBEST~1.ANS"}, {odd_host, "AB~1.ANS"},
                       {"", ""}};
  NameRecordEncoder encoder(NameRecordKind::kPairs, 0x0102030405060708ull, 0xFFFFFFFFFFFFFFFEull);
  for (const auto& [host, dos] : pairs) encoder.Add(host, dos);
  const std::string record = encoder.Finish();
  ASSERT_EQ(NameRecordLength(record.data()), record.size());
  NameRecord r = DecodeNameRecord(record);
  EXPECT_FALSE(r.fixed);
  EXPECT_EQ(r.device, 0x0102030405060708ull);
  EXPECT_EQ(r.inode, 0xFFFFFFFFFFFFFFFEull);
  EXPECT_EQ(r.pairs, pairs);

  // The encoder starts the next record of the same folder afresh.
  encoder.Add("two.ans", "TWO.ANS");
  const std::string next = encoder.Finish();
  EXPECT_EQ(NameRecordLength(next.data()), next.size());
  EXPECT_EQ(DecodeNameRecord(next).pairs, (Pairs{{"two.ans", "TWO.ANS"}}));

  const std::string fixed = NameRecordEncoder(NameRecordKind::kFixed, 7, 9).Finish();
  EXPECT_EQ(fixed.size(), kNameRecordHeader);
  r = DecodeNameRecord(fixed);
  EXPECT_TRUE(r.fixed);
  EXPECT_EQ(r.device, 7u);
  EXPECT_EQ(r.inode, 9u);
  EXPECT_TRUE(r.pairs.empty());
}

// A record not yet given its length reads as none; a pair that would run
// past the record's end is not taken, nor anything after it.
TEST(NameRecordTest, UnfinishedRecordsAndPairsArePassedOver) {
  NameRecordEncoder encoder(NameRecordKind::kPairs, 1, 2);
  encoder.Add("first.ans", "FIRST.ANS");
  const std::size_t first_ends = encoder.size();
  encoder.Add("second.ans", "SECOND.ANS");
  const std::string whole = encoder.Finish();
  EXPECT_LT(NameRecordLength(std::string(4, '\0').data()), kNameRecordHeader);
  for (std::size_t cut = first_ends; cut < whole.size(); ++cut) {
    const NameRecord r = DecodeNameRecord(std::string_view(whole).substr(0, cut));
    EXPECT_EQ(r.pairs, (Pairs{{"first.ans", "FIRST.ANS"}})) << cut;
  }
}

}  // namespace
}  // namespace machine
