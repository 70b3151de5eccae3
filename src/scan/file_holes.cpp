/*
 * Lists a sparse file's holes by alternating SEEK_HOLE and SEEK_DATA from the start, keeping those
 * at least `minimum` long. Any failure to open, or a file that is not regular or not of the
 * expected size, gives an empty list.
 */
#include "scan/file_holes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zp {

std::vector<ByteRange> FileHoles(const std::string& path, uint64_t size, uint64_t minimum) {
  std::vector<ByteRange> holes;
  // O_NONBLOCK keeps opening a FIFO from blocking before S_ISREG rejects it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return holes;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) != size) {
    ::close(fd);
    return holes;
  }
  off_t pos = 0;
  while (static_cast<uint64_t>(pos) < size) {
    off_t hole = ::lseek(fd, pos, SEEK_HOLE);
    // The implicit hole at the end of the file lies at `size`, which ends the loop.
    if (hole < 0 || static_cast<uint64_t>(hole) >= size) break;
    off_t data = ::lseek(fd, hole, SEEK_DATA);
    // No data after the hole (ENXIO): it runs to the end of the file.
    uint64_t end = data < 0 ? size : static_cast<uint64_t>(data);
    if (end - static_cast<uint64_t>(hole) >= minimum)
      holes.push_back({static_cast<uint64_t>(hole), end});
    if (data < 0) break;
    pos = data;
  }
  ::close(fd);
  return holes;
}

}  // namespace zp
