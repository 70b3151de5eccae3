// Replays a fuzz target's seed corpus in the ordinary build: the target's
// entry point is called once on every file of the folders named on the
// command line. The target's scratch files go below a fresh temporary
// folder, removed afterwards whatever the target did (a failed check aborts
// the child that runs it, and the parent reports that).
//
//   <target>_replay CORPUS_FOLDER...
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> CorpusFiles(int argc, char** argv) {
  std::vector<fs::path> files;
  for (int i = 1; i < argc; ++i) {
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(argv[i])) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

int Replay(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  const std::vector<fs::path> files = CorpusFiles(argc, argv);
  if (files.empty()) {
    std::fprintf(stderr, "no corpus files\n");
    return 1;
  }
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 1;
    }
    std::fprintf(stderr, "%s\n", file.c_str());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("%zu inputs replayed\n", files.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_FOLDER...\n", argv[0]);
    return 2;
  }
  std::string scratch = (fs::temp_directory_path() / "zp-fuzz-replay.XXXXXX").string();
  if (::mkdtemp(scratch.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  ::setenv("ZP_FUZZ_TMP", scratch.c_str(), 1);
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    const int replayed = Replay(argc, argv);
    std::fflush(nullptr);
    ::_exit(replayed);
  }
  int status = 0;
  const bool waited = child > 0 && ::waitpid(child, &status, 0) == child;
  std::error_code ignored;
  fs::remove_all(scratch, ignored);
  if (!waited) {
    std::perror("fork");
    return 1;
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "the target ended on signal %d\n", WTERMSIG(status));
    return 1;
  }
  return WEXITSTATUS(status);
}
