// The floor of a folder's decode: lists each folder given (for a Maildir, its cur/ and
// new/) and opens every file in it by its path (as cat FOLDER/* does), reads it in
// 256 KiB pieces and closes it, as a program that did nothing but read the messages
// once would (bench/compare.sh).
//
//   qv27_read_files FOLDER...   prints the files and bytes read
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr size_t kPiece = size_t{256} * 1024;
char piece[kPiece];

struct Count {
  long long files = 0;
  long long bytes = 0;
};

void ReadFolder(const std::string& path, Count* count) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return;
  std::string file = path + "/";
  const size_t folder = file.size();
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    file.resize(folder);
    file += entry->d_name;
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ssize_t n = 0;
    while ((n = read(fd, piece, kPiece)) > 0) count->bytes += n;
    if (n == 0) ++count->files;
    close(fd);
  }
  closedir(dir);
}

bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int main(int argc, char** argv) {
  Count count;
  for (int i = 1; i < argc; ++i) {
    const std::string folder = argv[i];
    if (IsFolder(folder + "/cur") && IsFolder(folder + "/new")) {
      ReadFolder(folder + "/cur", &count);
      ReadFolder(folder + "/new", &count);
    } else {
      ReadFolder(folder, &count);
    }
  }
  std::printf("%lld files, %lld bytes\n", count.files, count.bytes);
  return 0;
}
