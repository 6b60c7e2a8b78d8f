/*
 * Writes a byte vector to disk, reporting any failure with the path in front.
 */
#include "tools/mkassets/bytes_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

bool write_bytes_file(const std::string& path, const std::vector<u8>& bytes, std::string* error) {
  std::error_code ec;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // ec is not read: if the folder is still absent, fopen fails and reports it.
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  const std::string temp = path + ".tmp";
  FILE* f = fopen(temp.c_str(), "wb");
  if (!f) {
    *error = path + ": " + strerror(errno);
    return false;
  }
  const bool written = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only here, so closing can fail too.
  const bool closed = fclose(f) == 0;
  if (!written || !closed || rename(temp.c_str(), path.c_str()) != 0) {
    *error = path + ": " + strerror(errno);
    remove(temp.c_str());
    return false;
  }
  return true;
}
