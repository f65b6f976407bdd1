// The device record in the secret store.
#include "studio/account/device.h"

#include "runtime/json.h"
#include "runtime/secrets.h"

namespace studio {

using namespace tarq;

// Fetches one JSON record from the secret store on every lookup and derives the signed-in state
// from its id.
Text device_entry_name() { return "device"; }

Text device_field(std::string_view field) {
    Text record = keychain_get(device_entry_name());
    // A missing or garbled record gives empty text, which is_signed_in takes as signed out.
    if (record.empty() || !json_valid(record) || !json_has(record, field))
        return {};
    return json_text(record, field);
}

bool is_signed_in() { return !device_field("id").empty(); }

} // namespace studio
