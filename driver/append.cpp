#include "append.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "input.hpp"
#include "output.hpp"

namespace {

// The largest parameter file read back (a record is about 90 bytes).
constexpr size_t kMaxFile = size_t{1} << 28;

std::mutex g_one_append;

// The file as an output that is read, then replaced: a regular file (or a
// new one) that the user may also read.
OutputTarget appendable(const std::string& path) {
  OutputTarget t = check_output(path, OutputUse::file);
  if (t.exists && access(t.path().c_str(), R_OK) != 0) throw OutputError("cannot write " + path + ": " + std::strerror(errno));
  return t;
}

}  // namespace

bool check_appendable(const std::string& PATH, std::string& ERR) {
  try {
    appendable(PATH);
    return true;
  } catch (const OutputError& e) {
    ERR = e.what();
    return false;
  }
}

bool append_line(const std::string& PATH, const std::string& HEADER, const std::string& LINE,
                 std::string& ERR) {
  std::lock_guard<std::mutex> one_at_a_time(g_one_append);
  try {
    // Lock, then look at the file: what it holds, and even whether it
    // exists, may have changed while another append held the lock.  Should a
    // symbolic link have been pointed elsewhere meanwhile, lock the new
    // target instead.
    OutputTarget t = appendable(PATH);
    std::unique_ptr<OutputLock> lock;
    for (int tries = 0;; ++tries) {
      lock = std::make_unique<OutputLock>(t, true);
      OutputTarget now = appendable(PATH);
      const bool same = now.path() == t.path();
      t = now;
      if (same || tries == 8) break;
      lock.reset();
    }
    std::string text;
    if (t.exists) {
      try {
        UniqueFd fd = open_regular_input(t.path(), PATH);
        text = read_whole(fd.get(), kMaxFile, PATH);
      } catch (const InputError& e) {
        throw OutputError("cannot write " + PATH + ": " + e.what());
      }
      if (!text.empty() && text.back() != '\n') text.push_back('\n');
    }
    if (text.empty()) text = HEADER;  // a new file, or an empty one
    text += LINE;
    text.push_back('\n');
    Replacement copy(t);
    copy.write(text);
    copy.commit();
    return true;
  } catch (const OutputError& e) {
    ERR = e.what();
    return false;
  }
}
