// The shared byte order and the record reader and writer: field order, widths, and the bounds that keep
// a short record from being read or written past its end.
#include "common/QxByteOrder.h"
#include "common/QxDriverApi.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

TEST(ByteOrderTest, FieldsAreLeastSignificantByteFirst) {
    uint8_t b[8] = {};
    QxPutLE16(b, 0xA1B2);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 2), (std::vector<uint8_t>{0xB2, 0xA1}));
    QxPutLE32(b, 0x01020304);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{4, 3, 2, 1}));
    QxPutLE64(b, 0x8877665544332211ull);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8),
              (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(QxGetLE64(b), 0x8877665544332211ull);
    EXPECT_EQ(QxGetLE32(b + 4), 0x88776655u) << "a 32-bit field takes exactly four bytes";
    EXPECT_EQ(QxGetLE16(b + 6), 0x8877u);
}

TEST(ByteOrderTest, WriterAndReaderWalkTheRecordInOrder) {
    std::array<uint8_t, 15> record{};
    CQxRecordWriter writer(record);
    writer.U8(0x7F);
    writer.U16(0xFBEE);
    writer.U32(0xDEADBEEF);
    writer.U64(0x0102030405060708ull);
    EXPECT_TRUE(writer.Ok());
    EXPECT_EQ(writer.Position(), record.size());
    EXPECT_EQ(record[1], 0xEE);
    EXPECT_EQ(record[3], 0xEF);
    EXPECT_EQ(record[7], 0x08);

    CQxRecordReader reader(record);
    EXPECT_EQ(reader.U8(), 0x7F);
    EXPECT_EQ(reader.U16(), 0xFBEE);
    EXPECT_EQ(reader.U32(), 0xDEADBEEFu);
    EXPECT_EQ(reader.U64(), 0x0102030405060708ull);
    EXPECT_TRUE(reader.Ok());
}

// A field that would end past the record is refused whole: nothing is read or written of it, later
// fields that would fit are refused as well, and the record keeps its bytes.
TEST(ByteOrderTest, AFieldPastTheEndFailsTheRecordForGood) {
    std::array<uint8_t, 6> record;
    record.fill(0xCC);
    CQxRecordWriter writer(record);
    writer.Skip(3);
    writer.U32(0x11223344);
    EXPECT_FALSE(writer.Ok());
    EXPECT_EQ(writer.Position(), 3u);
    writer.U8(0x55);
    EXPECT_EQ(writer.Position(), 3u) << "a failed writer stays failed";
    for (uint8_t b : record)
        EXPECT_EQ(b, 0xCC);

    CQxRecordReader reader(std::span<const uint8_t>(record.data(), 5));
    EXPECT_EQ(reader.U32(), 0xCCCCCCCCu);
    EXPECT_EQ(reader.U16(), 0u) << "two bytes from a record with one left";
    EXPECT_FALSE(reader.Ok());
    EXPECT_EQ(reader.U8(), 0u) << "a failed reader stays failed";
    EXPECT_EQ(reader.Position(), 4u);

    CQxRecordReader skipper(record);
    skipper.Skip(7);
    EXPECT_FALSE(skipper.Ok());
    EXPECT_EQ(skipper.Position(), 0u);
}

// The request record round-trips through the shared byte order, and the output length can be replaced
// in place as the driver does.
TEST(ByteOrderTest, RequestRecordRoundTrips) {
    uint8_t in[3] = {};
    uint8_t out[9] = {};
    QxRequestRecord record = QxPackRequest({in, sizeof in, out, sizeof out});
    QxRequestFields fields = QxUnpackRequest(record);
    EXPECT_EQ(fields.in, in);
    EXPECT_EQ(fields.inLen, 3u);
    EXPECT_EQ(fields.out, out);
    EXPECT_EQ(fields.outLen, 9u);
    QxSetRequestOutLen(record, 0x01020304);
    EXPECT_EQ(QxRequestOutLen(record), 0x01020304u);
    EXPECT_EQ(QxUnpackRequest(record).inLen, 3u) << "only the output length changes";
}
