/*
 * Reads a version value from an ELF file without loading it as a library. The whole file is read
 * into memory and its magic is checked. Its class byte picks 32- or 64-bit headers, and the
 * ".qor_version" section is found by name through the section-name string table. section_of
 * returns that section's raw bytes. file_version_value walks its "key\0value\0" pairs for the key
 * converted to ANSI and returns the matching value converted back to wide text.
 */
#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "automation/file_version.h"
#include "platform/text.h"

namespace qor::automation {

namespace {

// The bytes of the section named `name` of an ELF file, or none.
template <typename Ehdr, typename Shdr>
std::optional<std::string> section_of(const std::vector<char>& file, const char* name) {
  // A buffer too short for this class's file header cannot be parsed.
  if (file.size() < sizeof(Ehdr)) return std::nullopt;
  Ehdr header;
  std::memcpy(&header, file.data(), sizeof header);
  // A section-header size other than this class's, or a name-table index at or past the section
  // count, means the table can't be read as Shdr records.
  if (header.e_shentsize != sizeof(Shdr) || header.e_shstrndx >= header.e_shnum) return std::nullopt;
  auto section = [&](std::size_t i) -> std::optional<Shdr> {
    std::size_t at = header.e_shoff + i * sizeof(Shdr);
    // at < e_shoff catches wrap-around of the offset sum; each header must lie wholly inside the
    // file.
    if (at < header.e_shoff || at + sizeof(Shdr) > file.size()) return std::nullopt;
    Shdr s;
    std::memcpy(&s, file.data() + at, sizeof s);
    // NOBITS sections take no file bytes, so only other sections need offset and size inside the
    // file; size is compared with the room left after the offset so the sum cannot overflow.
    if (s.sh_type != SHT_NOBITS && (s.sh_offset > file.size() || s.sh_size > file.size() - s.sh_offset))
      return std::nullopt;
    return s;
  };
  std::optional<Shdr> names = section(header.e_shstrndx);
  if (!names) return std::nullopt;
  for (std::size_t i = 0; i < header.e_shnum; ++i) {
    std::optional<Shdr> s = section(i);
    if (!s || s->sh_name >= names->sh_size) continue;
    const char* found = file.data() + names->sh_offset + s->sh_name;
    std::size_t room = names->sh_size - s->sh_name;
    // strnlen bounded by room stops at the name table's end even without a NUL there; a matching
    // NOBITS section has no bytes and is passed over.
    if (strnlen(found, room) == std::strlen(name) && std::strncmp(found, name, room) == 0 && s->sh_type != SHT_NOBITS)
      return std::string(file.data() + s->sh_offset, s->sh_size);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::u16string> file_version_value(const std::string& path, const std::u16string& key) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return std::nullopt;
  std::optional<std::string> record = file[EI_CLASS] == ELFCLASS64
                                          ? section_of<Elf64_Ehdr, Elf64_Shdr>(file, ".qor_version")
                                          : section_of<Elf32_Ehdr, Elf32_Shdr>(file, ".qor_version");
  if (!record) return std::nullopt;
  // "key\0value\0" pairs, an empty key at the end.
  const std::string wanted = platform::to_ansi(key);
  std::size_t at = 0;
  while (at < record->size()) {
    std::size_t key_end = record->find('\0', at);
    // An empty key ends the record, and so does a key with no terminating NUL.
    if (key_end == std::string::npos || key_end == at) break;
    std::size_t value_end = record->find('\0', key_end + 1);
    if (value_end == std::string::npos) break;
    // Example: wanted "K" and record "K\0v1\0\0" give key_end 1 and value_end 4, so the value is
    // the two bytes "v1".
    if (record->compare(at, key_end - at, wanted) == 0)
      return platform::to_wide(record->substr(key_end + 1, value_end - key_end - 1));
    at = value_end + 1;
  }
  return std::nullopt;
}

}  // namespace qor::automation
