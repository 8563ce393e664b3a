/*
 * Reads the automation switch: only exactly "true" turns it on.
 */
#include "webdata/web_data_store.hpp"

#include <cstring>

namespace lumeto::webdata {

bool automation_requested(const char* value) {
  return value != nullptr && std::strcmp(value, "true") == 0;
}

}  // namespace lumeto::webdata
