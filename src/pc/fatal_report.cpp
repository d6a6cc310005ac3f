// SPDX-License-Identifier: MIT
#include "pc/fatal_report.h"

#include <cstdio>

namespace zeda {

// Builds the fatal report's line from the place of the failing call. CallSite::of hashes the
// file's base name into the segment and puts the line number in the offset, text() prints both as
// four hex digits, and fatal_report_line() appends that address to the message and module name.
CallSite CallSite::of(const Where& where) {
  std::string_view file = where.file_name();
  // Directories are dropped before hashing, so the segment does not depend on where the source
  // tree lies.
  if (const std::size_t slash = file.rfind('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  std::uint32_t hash = 2166136261u;  // FNV-1a, folded to 16 bits
  for (const char c : file) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  CallSite site;
  site.segment = static_cast<std::uint16_t>((hash >> 16) ^ (hash & 0xFFFFu));
  site.offset = static_cast<std::uint16_t>(where.line());
  return site;
}

std::string CallSite::text() const {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%04X:%04X", segment, offset);
  return buffer;
}

std::string fatal_report_line(std::string_view message, CallSite where) {
  std::string line(message);
  line += " in ";
  line += "module ";
  line += kModuleName;
  line += " at address ";
  line += where.text();
  return line;
}

}  // namespace zeda
