#pragma once
// Socket handles shared between the threads of a server, and kept away from the programs
// this process starts: a child that inherited a listening socket would keep its port
// taken after the server closed it.
#include <cstdint>

#include "lib/result.h"

namespace tavrino::platform {

// A second handle to the same socket, itself not inherited by child processes. Fails
// with the system's error text.
[[nodiscard]] Result<std::intptr_t> duplicate_socket(std::intptr_t handle);

// Closes a handle nothing else took ownership of. Errors are ignored.
void close_socket_handle(std::intptr_t handle);

// Marks a handle as not inherited by child processes. Errors are ignored.
void keep_from_children(std::intptr_t handle);

// Makes writes to a socket whose peer has gone fail with an error on the calling thread
// instead of ending the process. Sending straight from a file cannot ask for that per
// call the way ordinary socket writes do, so a server thread that does it calls this once.
void keep_broken_pipes_from_ending_process();

}  // namespace tavrino::platform
