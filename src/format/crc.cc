#include "format/crc.h"

#include "shell/state.h"

namespace qv27 {
namespace {

constexpr std::array<uint16_t, 256> MakeCrcTable() {
  std::array<uint16_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned r = i << 8;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x8000) ? ((r << 1) ^ 0x1021) : (r << 1);
    t[i] = static_cast<uint16_t>(r);
  }
  return t;
}

}  // namespace

constinit const std::array<uint16_t, 256> CrcTable = MakeCrcTable();

uint16_t CrcUpdateReference(uint16_t crc, const uint8_t* data, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    unsigned h = crc >> 8;
    crc = static_cast<uint16_t>((crc << 8) | data[i]);
    crc = static_cast<uint16_t>(crc ^ CrcTable[h]);
  }
  return crc;
}

uint16_t CrcUpdate(uint16_t crc, const uint8_t* data, size_t count) {
  return CrcUpdateReference(crc, data, count);
}

uint16_t BlockCrc() {
  const uint8_t* start = State.EncodeMode ? State.RawBuffer.data() + State.RawPos
                                          : State.RawBuffer.data() + State.RawPos - State.BlockBytes;
  return CrcUpdate(0, start, State.BlockBytes);
}

}  // namespace qv27
