// How teammates are named in the status line and the Co-Op page.
#include "studio/sync/sync.h"

namespace studio {

tarq::Text email_short_name(std::string_view email) { return tarq::Text(email.substr(0, email.find('@'))); }

} // namespace studio
