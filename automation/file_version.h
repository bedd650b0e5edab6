#pragma once
// The version record of a library file, read from the file itself: on win32
// its version resource, natively the record that version_record_posix.cpp
// puts into libqorlinkax.so (an ELF section ".qor_version" of "key\0value\0"
// pairs ending with an empty key, keyed like the resource's string values).
#include <optional>
#include <string>

namespace qor::automation {

// The key of the file version string.
constexpr const char16_t* kFileVersionKey = u"\\StringFileInfo\\040904b0\\FileVersion";

// The value of `key` in the version record of the file at `path`, or none
// when the file, its record or the value is missing.
std::optional<std::u16string> file_version_value(const std::string& path, const std::u16string& key);

// The full path of the library that holds this code (QorLinkAx itself).
std::string own_library_path();

// What Version gives: the file version of our own library, or "?.??".
std::u16string own_file_version();

}  // namespace qor::automation
