/*
 * Calls StartBlock and EndBlock directly on a fake platform and compares the header text, the
 * chunk's counters and the progress output with literal values. The state is global, so the
 * fixture resets it around each test. StartFirstBlock loads the data and the file-wide header
 * fields before it opens block 1, because StartBlock itself fills in only the checksum and the
 * number.
 */
#include "encoder/block_writer.h"

#include <gtest/gtest.h>

#include <string>

#include "core/kernels.h"
#include "core/state.h"
#include "encoder/encoder_state.h"
#include "format/block.h"
#include "format/tables.h"
#include "platform/fake_platform.h"

namespace qv27 {
namespace {

class BlockWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetState();
    UsePlatform(&fake_);
    State.EncodeMode = true;
    StartEncoder(encoder_);
    // StartBlock lowers this value and never raises it, so each run has to begin with a full
    // block.
    State.BlockBytes = 84 / 4 * 68 * 3;  // the default layout's full payload: 4,284
  }
  void TearDown() override {
    ResetState();
    // fake_ is destroyed with the fixture, so the platform must not stay set to it.
    UsePlatform(nullptr);
  }

  // Fills the file-wide fields as the preparation does and opens the first block.
  std::string StartFirstBlock(const std::string& data, const char* name) {
    State.DataSize = static_cast<int32_t>(data.size());
    std::copy(data.begin(), data.end(), State.RawBuffer.begin());
    SetSizeField(State.Texts.HeaderTemplate, State.DataSize);
    SetDateField(State.Texts.HeaderTemplate, DateTextOf({1993, 12, 21}));
    SetNameField(State.Texts.HeaderTemplate, name);
    SetTotalField(State.Texts.HeaderTemplate, 1);
    StartBlock(encoder_);
    // The header stands at the start of TextBuffer only while text_pos was 0 before the call.
    return std::string(State.TextBuffer.begin(), State.TextBuffer.begin() + kHeaderLength);
  }

  FakePlatform fake_;
  EncoderState encoder_;
};

TEST_F(BlockWriter, WritesTheHelloHeaderAndClosesTheBlock) {
  const std::string header = StartFirstBlock("hello", "HELLO.TXT");
  EXPECT_EQ(header, "*QV2701-000005-211293--68--85-08423-------HELLO.TXT--1-OF--1\r\n");
  EXPECT_EQ(State.BlockBytes, 6);  // lowered to whole groups for the last block
  EXPECT_EQ(State.BlockNumber, 1);
  EXPECT_EQ(encoder_.chunk.text_pos, kHeaderLength);
  EXPECT_EQ(encoder_.chunk.frame_chars, kHeaderLength);
  EXPECT_EQ(encoder_.chunk.lines_in_block, 1);
  EXPECT_EQ(fake_.console, "   1");

  // The data line and the end marker complete the block as the file holds it.
  EncodeGroups(State.RawBuffer.data(), 2,
               reinterpret_cast<char*>(State.TextBuffer.data() + encoder_.chunk.text_pos));
  // Two groups of 3 bytes give 8 characters. They move text_pos but not frame_chars, which counts
  // only the line end added below.
  encoder_.chunk.text_pos = static_cast<uint16_t>(encoder_.chunk.text_pos + 8);
  State.TextBuffer[encoder_.chunk.text_pos++] = '\r';
  State.TextBuffer[encoder_.chunk.text_pos++] = '\n';
  encoder_.chunk.frame_chars += 2;
  EndBlock(encoder_.chunk);
  // The sixth payload byte is the zero behind "hello", hence the closing '+' of the data line.
  EXPECT_EQ(
      std::string(State.TextBuffer.begin(), State.TextBuffer.begin() + encoder_.chunk.text_pos),
      header + "O4JgP4w+\r\n***** END OF XX-BLOCK *****\r\n\r\n\r\n");
  EXPECT_EQ(encoder_.chunk.frame_chars, kHeaderLength + 2 + kEndMarkerLength);
}

TEST_F(BlockWriter, FillsTheFieldsOfShortFilesAndNames) {
  const struct {
    std::string data;
    const char* name;
    const char* header;
  } cases[] = {
      {"A", "A.B", "*QV2701-000001-211293--68--85-22757-------------A.B--1-OF--1\r\n"},
      {"AB", "ABCDEFGH.XYZ", "*QV2701-000002-211293--68--85-06885----ABCDEFGH.XYZ--1-OF--1\r\n"},
      {std::string(3, '\0'), "Z",
       "*QV2701-000003-211293--68--85-00000---------------Z--1-OF--1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without a new start the second case would get block number 2, and its header would land
    // behind the first one, where StartFirstBlock does not look.
    SetUp();
    EXPECT_EQ(StartFirstBlock(c.data, c.name), c.header);
    EXPECT_EQ(State.BlockBytes, 3);
  }
}

TEST_F(BlockWriter, NumbersEveryBlockAndKeepsFullBlocksFull) {
  // Three full blocks are 12,852 bytes; the second block ends at 8,568, so neither call reaches
  // the shortening branch.
  State.DataSize = 3 * State.BlockBytes;
  StartBlock(encoder_);
  State.RawPos = static_cast<uint16_t>(State.RawPos + State.BlockBytes);
  // StartBlock increments before it writes, so 98 makes the next header carry 99, which fills two
  // of the field's three characters.
  State.BlockNumber = 98;
  StartBlock(encoder_);
  EXPECT_EQ(State.BlockBytes, 4284);
  EXPECT_EQ(std::string(State.Texts.HeaderTemplate.begin() + kNumberField,
                        State.Texts.HeaderTemplate.begin() + kNumberField + 3),
            "-99");
  EXPECT_EQ(fake_.console, "   1  99");
  // No data is encoded between the two calls, so the headers lie back to back.
  EXPECT_EQ(encoder_.chunk.text_pos, 2 * kHeaderLength);
}

}  // namespace
}  // namespace qv27
