/*
 * Turns object ids into lowercase hexadecimal text, either full or cut to seven characters.
 */
#include "git/handles.hpp"

namespace git {

std::string full_id(const git_oid& id) {
  char hex[GIT_OID_HEXSZ + 1];
  git_oid_tostr(hex, sizeof hex, &id);
  return hex;
}

std::string short_id(const git_oid& id) { return full_id(id).substr(0, 7); }

}  // namespace git
