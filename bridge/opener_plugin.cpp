/*
 * Supplies the opener plugin's page script, the shared link-interception script.
 */
#include "bridge/opener_plugin.hpp"

#include "bridge/page_scripts.hpp"

namespace lumeto::bridge {

std::string OpenerPlugin::page_script() const { return link_interception_script(); }

}  // namespace lumeto::bridge
