#include <array>
#include <vector>

#include "platform/child_watch.h"
#include "platform/win_support.h"

namespace tavrino::platform {
namespace {

constexpr DWORD kSinkSize = 16384;

// An overlapped read on one of the child's output pipes whose bytes are dropped.
struct Sink {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    win::ScopedHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED overlapped{};
    std::array<char, kSinkSize> bytes{};
    bool pending = false;
    bool open = false;

    void start() {
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event.get();
        ::ResetEvent(event.get());
        pending = ::ReadFile(pipe, bytes.data(), kSinkSize, nullptr, &overlapped) ||
                  ::GetLastError() == ERROR_IO_PENDING;
        open = pending;
    }
    void collect() {
        DWORD n = 0;
        if (::GetOverlappedResult(pipe, &overlapped, &n, FALSE)) {
            start();
        } else if (::GetLastError() != ERROR_IO_INCOMPLETE) {
            pending = open = false;
        }
    }
    ~Sink() {
        if (!pending) return;
        ::CancelIoEx(pipe, &overlapped);
        DWORD n = 0;
        (void)::GetOverlappedResult(pipe, &overlapped, &n, TRUE);
    }
};

}  // namespace

bool child_has_ended(const Process& process) {
    if (process.pid() <= 0) return true;
    HANDLE handle = win::process_handle(process.pid());
    return handle == nullptr || ::WaitForSingleObject(handle, 0) != WAIT_TIMEOUT;
}

void discard_pending_output(Process& process) {
    for (Stream stream : {Stream::out, Stream::err}) {
        const HANDLE pipe = win::to_handle(process.fd(stream));
        if (pipe == INVALID_HANDLE_VALUE) continue;
        Sink sink;
        sink.pipe = pipe;
        if (!sink.event.valid()) continue;
        // Bounded, so a child writing without pause cannot keep the caller here. Only what
        // is there is read: such a read completes at once.
        for (int round = 0; round < 64; ++round) {
            DWORD available = 0;
            if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
                break;
            sink.start();
            if (!sink.pending) break;
            DWORD n = 0;
            sink.pending = false;
            if (!::GetOverlappedResult(pipe, &sink.overlapped, &n, TRUE)) break;
        }
    }
}

WatchEnd watch_child(Process& process, std::stop_token stop) {
    HANDLE child = win::process_handle(process.pid());
    win::ScopedHandle wake(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    {
        std::stop_callback on_stop(stop, [event = wake.get()] {
            if (event != nullptr) ::SetEvent(event);
        });
        std::array<Sink, 2> sinks;
        sinks[0].pipe = win::to_handle(process.fd(Stream::out));
        sinks[1].pipe = win::to_handle(process.fd(Stream::err));
        for (Sink& sink : sinks) {
            if (sink.pipe != INVALID_HANDLE_VALUE && sink.event.valid()) sink.start();
        }
        while (true) {
            if (child_has_ended(process) || stop.stop_requested()) break;
            std::vector<HANDLE> waits;
            if (child != nullptr) waits.push_back(child);
            if (wake.valid()) waits.push_back(wake.get());
            for (Sink& sink : sinks) {
                if (sink.pending) waits.push_back(sink.event.get());
            }
            // Without an event to wake on, the stop is looked for again after a while.
            const DWORD timeout = wake.valid() && child != nullptr ? INFINITE : 50;
            if (waits.empty()) {
                ::Sleep(timeout);
                continue;
            }
            (void)::WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE,
                                           timeout);
            for (Sink& sink : sinks) {
                if (sink.pending) sink.collect();
            }
        }
    }
    // Either may have happened first; an ended child is reported as such, which tells the
    // caller nothing is left to wait for.
    return child_has_ended(process) ? WatchEnd::child_ended : WatchEnd::stop_requested;
}

}  // namespace tavrino::platform
