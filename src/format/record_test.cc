#include "format/record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bitwise_crc32.h"

namespace qv27 {
namespace {

using Bytes = std::vector<uint8_t>;

// The name is 22 bytes long, and offsets in the refusal test rely on that. The last byte of the
// CRC, 0x26, is not zero, so stripping trailing zeros from the encoded record removes padding
// alone.
FileRecord PartRecord() {
  FileRecord r;
  r.name = "Holiday photo 2026.jpg";
  r.seconds = 1798299012;
  r.nanoseconds = 123456789;
  r.mode = 0640;
  r.part = true;
  r.whole_size = 5000000;
  r.offset = 2000000;
  r.number = 3;
  r.count = 5;
  r.whole_crc = 0xCBF43926;
  return r;
}

TEST(Record, LaysOutItsFieldsBigEndianInWholeTriplets) {
  FileRecord r;
  r.name = "a b";
  r.seconds = -2;
  r.nanoseconds = 0x01020304;
  r.mode = 0755;
  // The length 0x14 is 20: version, flags and name length, 3 bytes of name, 8 of seconds, 4 of
  // nanoseconds and 2 of mode. With its own two bytes that makes 22, so two zeros complete 24.
  // Octal 0755 is 0x01ED.
  const Bytes expected = {0x00, 0x14, 1,    0,    3,    'a',  ' ',  'b',  0xFF, 0xFF, 0xFF, 0xFF,
                          0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x02, 0x03, 0x04, 0x01, 0xED, 0,    0};
  EXPECT_EQ(EncodeRecord(r), expected);

  const Bytes part = EncodeRecord(PartRecord());
  ASSERT_EQ(part.size(), 2 + 3 + 22 + 14 + 24 + 1U);
  EXPECT_EQ(part[3], kRecordPartFlag);
  // whole size, offset, number, count, CRC-32 close the record before its zero byte.
  const Bytes tail(part.end() - 25, part.end());
  const Bytes expected_tail = {0,    0,    0,    0, 0, 0x4C, 0x4B, 0x40, 0,    0,    0,    0, 0,
                               0x1E, 0x84, 0x80, 0, 3, 0,    5,    0xCB, 0xF4, 0x39, 0x26, 0};
  EXPECT_EQ(tail, expected_tail);
}

// Version 2 is version 1 with the file's own CRC-32 after every field version 1 has:
// a reader of version 1, which skips what a higher version adds, reads the same fields
// at the same places.
TEST(Record, VersionTwoAddsTheFilesCrcBehindTheFieldsOfVersionOne) {
  FileRecord r;
  r.name = "a b";
  r.seconds = -2;
  r.nanoseconds = 0x01020304;
  r.mode = 0755;
  r.crc = 0xCBF43926;
  const Bytes expected = {0x00, 0x18, 2,    0,    3,    'a',  ' ',  'b',  0xFF,
                          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0x01, 0x02,
                          0x03, 0x04, 0x01, 0xED, 0xCB, 0xF4, 0x39, 0x26, 0};
  EXPECT_EQ(EncodeRecord(r), expected);
  for (FileRecord with : {r, PartRecord()}) {
    with.crc = 0xA1B2C3D4;
    FileRecord without = with;
    without.crc.reset();
    const Bytes two = EncodeRecord(with);
    const Bytes one = EncodeRecord(without);
    ASSERT_EQ(one[2], 1);
    ASSERT_EQ(two[2], 2);
    const size_t one_length = (one[0] << 8) | one[1];
    EXPECT_EQ(size_t((two[0] << 8) | two[1]), one_length + 4);
    EXPECT_TRUE(std::equal(one.begin() + 3, one.begin() + 2 + static_cast<long>(one_length),
                           two.begin() + 3));
    const Bytes crc(two.begin() + 2 + static_cast<long>(one_length),
                    two.begin() + 6 + static_cast<long>(one_length));
    EXPECT_EQ(crc, (Bytes{0xA1, 0xB2, 0xC3, 0xD4}));
    // Each reads back as it was written: a version 1 record with no CRC-32.
    EXPECT_EQ(ParseRecord(two.data(), two.size()), with);
    EXPECT_EQ(ParseRecord(one.data(), one.size()), without);
    // A version 2 record without room for its CRC-32 is refused.
    Bytes short_two = one;
    short_two[2] = 2;
    EXPECT_FALSE(ParseRecord(short_two.data(), short_two.size()).has_value());
  }
}

TEST(Record, Crc32OfTwoPiecesFollowsFromTheirs) {
  const std::string a = "123456789", b = "the quick brown fox jumps over the lazy dog";
  const std::string whole = a + b;
  auto crc = [](const std::string& s) {
    return Crc32Update(0, reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  EXPECT_EQ(crc(a), 0xCBF43926U);
  EXPECT_EQ(Crc32Combine(crc(a), crc(b), b.size()), crc(whole));
  EXPECT_EQ(Crc32Combine(crc(a), 0, 0), crc(a));
  EXPECT_EQ(Crc32Combine(0, crc(b), b.size()), crc(b));
  const std::string big(100000, '\x5A');
  EXPECT_EQ(Crc32Combine(crc(a), crc(big), big.size()), crc(a + big));
}

TEST(Record, ParsesWhatItWrites) {
  FileRecord longest;
  longest.name = std::string(255, 'x');
  longest.seconds = INT64_MIN;
  longest.nanoseconds = 999999999;
  longest.mode = 0777;
  FileRecord utf8;
  utf8.name = "\xC3\xA9t\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC+.tar.gz";
  utf8.seconds = INT64_MAX;
  FileRecord last_part = PartRecord();
  last_part.number = last_part.count = kMaxParts;
  last_part.offset = last_part.whole_size;
  FileRecord with_crc = PartRecord();
  with_crc.crc = 0xFFFFFFFF;
  for (const FileRecord& r : {PartRecord(), longest, utf8, last_part, with_crc}) {
    const Bytes payload = EncodeRecord(r);
    EXPECT_EQ(payload.size() % 3, 0U);
    const auto parsed = ParseRecord(payload.data(), payload.size());
    ASSERT_TRUE(parsed.has_value()) << r.name;
    EXPECT_EQ(*parsed, r);
  }
}

TEST(Record, RefusesWhatItCannotBoundOrWhatIsOutOfRangeAndSaysWhy) {
  const Bytes good = EncodeRecord(PartRecord());
  // Every cut short of the length field's end is refused, never read past.
  const size_t length = 2 + ((good[0] << 8) | good[1]);
  for (size_t n = 0; n < length; ++n) {
    const Bytes cut(good.begin(), good.begin() + static_cast<long>(n));
    RecordRefusal refusal;
    EXPECT_FALSE(ParseRecord(cut.data(), cut.size(), &refusal).has_value()) << n;
    EXPECT_EQ(refusal.fault, RecordFault::kLengthPastPayload) << n;
  }
  struct Change {
    const char* what;
    size_t at;
    uint8_t value;
    RecordRefusal refusal;
  };
  const size_t time = 5 + 22;
  const size_t part = time + 14;
  const Change changes[] = {
      {"version 0", 2, 0, {RecordFault::kVersionZero}},
      {"name length 0", 4, 0, {RecordFault::kNameLengthZero}},
      {"name past the length", 4, 200, {RecordFault::kNamePastLength, 200}},
      {"nanoseconds of a second", time + 8, 0x3C, {RecordFault::kNanoseconds, 0x3C5BCD15}},
      {"mode above 0777", time + 12, 0x09, {RecordFault::kMode, 04640}},
      {"part number 0", part + 17, 0, {RecordFault::kPartNumber, 0, 5}},
      {"number above count", part + 17, 6, {RecordFault::kPartNumber, 6, 5}},
      {"count above 999", part + 18, 0x04, {RecordFault::kPartCount, 0x0405}},
      {"offset past the whole",
       part + 8,
       0x01,
       {RecordFault::kPartOffset, 0x01000000001E8480, 5000000}},
      {"flags say no part, fields left over", 3, 0, {RecordFault::kLongerThanFields, 63, 39}},
      {"length past the payload", 1, 0xFF, {RecordFault::kLengthPastPayload, 0xFF}},
      {"length below its first fields", 1, 2, {RecordFault::kLengthTooShort, 2}},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    Bytes bad = good;
    bad[c.at] = c.value;
    if (std::string(c.what) == "number above count") bad[part + 16] = 0;
    RecordRefusal refusal;
    EXPECT_FALSE(ParseRecord(bad.data(), bad.size(), &refusal).has_value());
    EXPECT_EQ(refusal.fault, c.refusal.fault);
    EXPECT_EQ(refusal.value, c.refusal.value);
    EXPECT_EQ(refusal.limit, c.refusal.limit);
  }
  // A part's flag on a record without the part's fields.
  FileRecord whole = PartRecord();
  whole.part = false;
  Bytes flagged = EncodeRecord(whole);
  flagged[3] = kRecordPartFlag;
  RecordRefusal refusal;
  EXPECT_FALSE(ParseRecord(flagged.data(), flagged.size(), &refusal).has_value());
  EXPECT_EQ(refusal.fault, RecordFault::kPartPastLength);
}

TEST(Record, HigherVersionKeepsTheFieldsItKnowsAndSkipsTheRest) {
  FileRecord r = PartRecord();
  r.crc = 0x01020304;
  Bytes payload = EncodeRecord(r);
  while (payload.back() == 0) payload.pop_back();
  payload[2] = 3;
  payload.insert(payload.end(), {0xAA, 0xBB, 0xCC, 0xDD});
  payload[3] |= 0xF0;  // flag bits it does not know
  const size_t length = payload.size() - 2;
  payload[0] = static_cast<uint8_t>(length >> 8);
  payload[1] = static_cast<uint8_t>(length);
  const auto parsed = ParseRecord(payload.data(), payload.size());
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(*parsed, r);
  // Versions 1 and 2 say they have no more fields: extra bytes make them unboundable.
  for (const uint8_t version : {1, 2}) {
    payload[2] = version;
    EXPECT_FALSE(ParseRecord(payload.data(), payload.size()).has_value()) << int{version};
  }
}

TEST(Record, Crc32IsTheGzipCheckAndFeedsInPieces) {
  const std::string check = "123456789";
  const auto* data = reinterpret_cast<const uint8_t*>(check.data());
  EXPECT_EQ(Crc32Update(0, data, check.size()), 0xCBF43926U);
  EXPECT_EQ(Crc32Update(0, data, 0), 0U);
  // Cuts at 0 and 9 make one piece empty, which must leave the running value as it was.
  for (size_t cut = 0; cut <= check.size(); ++cut) {
    EXPECT_EQ(Crc32Update(Crc32Update(0, data, cut), data + cut, check.size() - cut), 0xCBF43926U)
        << cut;
  }
}

// Lengths around the 16-byte steps, at every alignment, and pieces cut anywhere:
// a slip in one of the sixteen tables or in the tail shows in some of them.
TEST(Record, Crc32AgreesWithTheBitwiseDefinitionAtEveryLengthAndAlignment) {
  const std::string fox = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(Crc32Update(0, reinterpret_cast<const uint8_t*>(fox.data()), fox.size()), 0x414FA339U);
  Bytes data(300);
  uint32_t seed = 12345;
  for (uint8_t& b : data) {
    // Unsigned arithmetic wraps by definition, so the bytes are the same on every run. They come
    // from bits 23 to 30 because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245U + 12345U;
    b = static_cast<uint8_t>(seed >> 23);
  }
  for (size_t start = 0; start < 16; ++start) {
    for (size_t count = 0; start + count <= 100; ++count) {
      const uint8_t* p = data.data() + start;
      ASSERT_EQ(Crc32Update(0, p, count), BitwiseCrc32(0, p, count)) << start << " " << count;
    }
  }
  const uint32_t whole = BitwiseCrc32(0, data.data(), data.size());
  for (size_t cut : {1U, 15U, 16U, 17U, 33U, 150U, 299U}) {
    EXPECT_EQ(Crc32Update(Crc32Update(0, data.data(), cut), data.data() + cut, data.size() - cut),
              whole)
        << cut;
  }
}

}  // namespace
}  // namespace qv27
