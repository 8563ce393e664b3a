// The built-in page shown in place of an address the main frame failed to load: Spanish, small,
// self-contained (no script, no network resource), with a "Reintentar" link to the address itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/recovery.hpp"

namespace lumeto::app {

// `address` is the failed address (the retry link's target); `next_attempt` the local clock time
// of the automatic retry ("14:32:05"), none when there is none.
std::string error_page_html(LoadFailure why, std::string_view address,
                            const std::optional<std::string>& next_attempt);

// Text with &, <, >, " and ' written as character references.
std::string html_escape(std::string_view text);

}  // namespace lumeto::app
