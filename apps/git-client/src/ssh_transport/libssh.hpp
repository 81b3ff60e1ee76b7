#pragma once

// One owner per libssh object type, each calling that type's free function.

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include "util/c_handle.hpp"

namespace ssh_transport {

template <typename T, void (*Free)(T*)>
using SshHandle = util::CHandle<T, Free>;

using SessionPtr = SshHandle<ssh_session_struct, ssh_free>;
using ChannelPtr = SshHandle<ssh_channel_struct, ssh_channel_free>;
using KeyPtr = SshHandle<ssh_key_struct, ssh_key_free>;
using EventPtr = SshHandle<ssh_event_struct, ssh_event_free>;

}  // namespace ssh_transport
