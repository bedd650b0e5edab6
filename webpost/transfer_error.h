#pragma once
// Why a transfer failed, with one numbering on both targets: the Windows
// Internet error numbers (the win32 client passes its own through; the
// native client maps its failures to them).
#include <cstdint>
#include <string>

namespace qor::webpost {

enum TransferError : std::int32_t {
  error_out_of_handles = 12001,
  error_timed_out = 12002,
  error_internal = 12004,
  error_invalid_url = 12005,
  error_unsupported_scheme = 12006,
  error_name_not_resolved = 12007,
  error_cancelled = 12017,
  error_cannot_connect = 12029,
  error_connection_aborted = 12030,
  error_connection_reset = 12031,
  error_invalid_response = 12152,
};

// A text for people; a general one for numbers not named above.
std::u16string transfer_error_text(std::int32_t number);

// A failure as hosts see it: "(" number ") " description.
struct TransferFailure {
  std::int32_t number = 0;
  std::u16string description;
};

inline TransferFailure transfer_failure(std::int32_t number) { return {number, transfer_error_text(number)}; }

}  // namespace qor::webpost
