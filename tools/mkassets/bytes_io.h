#pragma once
// Writes a binary asset under a temporary name and renames it, creating the folder it goes in.
#include <string>
#include <vector>

#include "misc/qz_types.h"

[[nodiscard]] bool write_bytes_file(const std::string& path, const std::vector<u8>& bytes, std::string* error);
