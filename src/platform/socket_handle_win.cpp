// Winsock's header comes before <windows.h>, which would otherwise bring the old one.
#include <winsock2.h>

#include "platform/socket_handle.h"
#include "platform/win_support.h"

namespace tavrino::platform {

Result<std::intptr_t> duplicate_socket(std::intptr_t handle) {
    // Winsock's own duplication, not DuplicateHandle: a layered provider keeps state per
    // socket that a bare handle copy would not carry. The copy is overlapped, as Asio's
    // sockets are, and never inherited.
    WSAPROTOCOL_INFOW info{};
    if (::WSADuplicateSocketW(static_cast<SOCKET>(handle), ::GetCurrentProcessId(), &info) != 0) {
        return fail(win::error_text(static_cast<DWORD>(::WSAGetLastError())));
    }
    const SOCKET copy = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                     &info, 0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (copy == INVALID_SOCKET)
        return fail(win::error_text(static_cast<DWORD>(::WSAGetLastError())));
    return static_cast<std::intptr_t>(copy);
}

void close_socket_handle(std::intptr_t handle) { (void)::closesocket(static_cast<SOCKET>(handle)); }

void keep_from_children(std::intptr_t handle) {
    (void)::SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
}

void keep_broken_pipes_from_ending_process() {
    // Nothing to do: Windows has no SIGPIPE. A send to a socket whose peer has gone fails
    // with WSAECONNRESET or WSAECONNABORTED on the calling thread and never ends the process.
}

}  // namespace tavrino::platform
