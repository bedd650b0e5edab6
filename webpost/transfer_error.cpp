/*
 * Maps a failure number to a sentence for people: each named TransferError gets its own text, and
 * every other number gets a general one.
 */
#include "webpost/transfer_error.h"

namespace qor::webpost {

std::u16string transfer_error_text(std::int32_t number) {
  switch (number) {
    case error_out_of_handles:
      return u"No more handles could be made for the transfer";
    case error_timed_out:
      return u"The server did not answer in time";
    case error_internal:
      return u"The HTTP client failed";
    case error_invalid_url:
      return u"The URL is not valid";
    case error_unsupported_scheme:
      return u"The URL does not name HTTP or HTTPS";
    case error_name_not_resolved:
      return u"The server name could not be resolved";
    case error_cancelled:
      return u"The transfer was cancelled";
    case error_cannot_connect:
      return u"Cannot connect to the server";
    case error_connection_aborted:
      return u"The connection with the server ended before the whole reply arrived";
    case error_connection_reset:
      return u"The connection with the server was reset";
    case error_invalid_response:
      return u"The server's reply is not valid HTTP";
    // Reached by 0 and by any number outside the enum, such as an unnamed Windows Internet error
    // passed through by the win32 client.
    default:
      return u"The transfer failed";
  }
}

}  // namespace qor::webpost
