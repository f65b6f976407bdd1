#pragma once
// The device record: this computer's id and secret at the Core and the account's e-mail, kept in
// the secret store as {"id":…,"secret":…,"email":…}. Nothing is cached. Main thread.
#include "runtime/text.h"

#include <string_view>

namespace studio {

// The secret-store entry of the record: "device".
tarq::Text device_entry_name();
// A member of the record ("id", "secret", "email"); empty when absent or unreadable.
tarq::Text device_field(std::string_view field);
// True when the record holds a non-empty id.
bool is_signed_in();

} // namespace studio
