// The text reader with a point saved at every header of a text, as many as it keeps,
// read back in shuffled order: for the peak memory of the statically linked reader
// when every point lies in a body of its own (bench/compare.sh measures it with
// /usr/bin/time -v).
//
//   qv27_text_points FILE   reads FILE of the current directory the scan's way, saves a
//                           point at each "*QV27" it finds, reads 2 KiB at each point
//                           in shuffled order, and prints how many points it saved
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/finish.h"
#include "core/state.h"
#include "platform/posix_platform.h"
#include "text/text_reader.h"
#include "text/text_state.h"

namespace {

constexpr int64_t kScanPiece = int64_t{128} * 1024;
constexpr int64_t kOverlap = 68;
constexpr size_t kRead = 2048;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: qv27_text_points FILE\n", stderr);
    return 2;
  }
  qv27::PosixPlatform& platform = qv27::PosixPlatform::Start(argc, argv);
  qv27::UsePlatform(&platform);
  qv27::ResetState();
  qv27::State.SourceName = argv[1];
  int64_t size = 0;
  if (!platform.OpenRead(argv[1], &qv27::State.SourceFile) ||
      !platform.Size(qv27::State.SourceFile, &size)) {
    std::fprintf(stderr, "qv27_text_points: cannot read %s\n", argv[1]);
    return 1;
  }
  qv27::State.SourceOpen = true;
  qv27::State.XxFileSize = size;
  static qv27::TextState text_state;  // too large for the stack
  qv27::OpenText(text_state);
  // The scan's way: the text in order, in pieces that overlap, a point at each header.
  static uint8_t piece[kScanPiece];
  std::vector<int64_t> points;
  points.reserve(qv27::kTextPoints);
  const int64_t end = size;
  int64_t searched = 0;  // every header that starts before it is found
  for (int64_t at = 0; at < end; at += kScanPiece - kOverlap) {
    const auto n = static_cast<size_t>(std::min(kScanPiece, end - at));
    qv27::ReadText(text_state, at, piece, n);
    for (auto i = static_cast<size_t>(searched - at); i + 5 <= n; ++i) {
      if (std::memcmp(piece + i, "*QV27", 5) != 0 || points.size() + 1 >= qv27::kTextPoints) {
        continue;
      }
      points.push_back(at + static_cast<int64_t>(i));
      qv27::SaveTextPoint(text_state, points.size(), points.back());
    }
    searched = std::max(searched, at + static_cast<int64_t>(n) - 4);
  }
  const size_t saved = points.size();
  std::shuffle(points.begin(), points.end(), std::mt19937(9));
  uint8_t text[kRead];
  size_t headers = 0;  // reads that start with the header, as they must
  for (const int64_t at : points) {
    const auto n = static_cast<size_t>(std::min<int64_t>(kRead, end - at));
    qv27::ReadText(text_state, at, text, n);
    headers += std::memcmp(text, "*QV27", 5) == 0 ? 1 : 0;
  }
  qv27::FinishFiles();
  std::printf("%zu points saved, %zu read back\n", saved, headers);
  return headers == saved ? 0 : 1;
}
