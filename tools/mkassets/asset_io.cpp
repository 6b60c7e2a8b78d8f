/*
 * Reads whole files into memory and writes TGA images, reporting failure through a false result
 * and a message in error.
 */
#include "tools/mkassets/asset_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/streams.h"
#include "korv/tga.h"

bool read_whole_file(const char* path, std::vector<unsigned char>* out, std::string* error) {
  FILE* f = fopen(path, "rb");
  if (!f) {
    *error = strerror(errno);
    return false;
  }
  out->clear();
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out->insert(out->end(), buf, buf + n);
  // fread returns 0 at the end and on failure alike; ferror tells them apart and must be asked
  // before fclose.
  bool ok = !ferror(f);
  fclose(f);
  if (!ok) *error = "read error";
  return ok;
}

bool write_tga_file(const char* path, const u32* pixels, int width, int height, std::string* error) {
  std::string temp = std::string(path) + ".tmp";
  try {
    FileOutputStream out(temp.c_str(), "wb");
    write_tga(out, pixels, width, height, width * 4);
    out.close();
  } catch (const OutputStream::Exception& e) {
    *error = e.message;
    remove(temp.c_str());
    return false;
  }
  // Only a completely written and closed file takes the final name.
  if (rename(temp.c_str(), path) != 0) {
    *error = strerror(errno);
    remove(temp.c_str());
    return false;
  }
  return true;
}
