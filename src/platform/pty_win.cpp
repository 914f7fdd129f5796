// A program in a Windows pseudo console (ConPTY). The console host gives the child its
// three standard streams; we hold the other ends of two pipes, one to type into and one
// the screen's output comes out of. The child is a tree in a job of its own like any
// other child.
#include <map>
#include <thread>

#include "platform/pty.h"
#include "platform/win_support.h"

namespace tavrino::platform {
namespace {

using CreateFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ResizeFn = HRESULT(WINAPI*)(void*, COORD);
using CloseFn = void(WINAPI*)(void*);

// Looked up at run time: a system without pseudo consoles still runs everything else.
struct ConsoleApi {
    CreateFn create = nullptr;
    ResizeFn resize = nullptr;
    CloseFn close = nullptr;
};

const ConsoleApi& console_api() {
    static const ConsoleApi api = [] {
        ConsoleApi loaded;
        if (HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll")) {
            loaded.create = reinterpret_cast<CreateFn>(
                reinterpret_cast<void*>(::GetProcAddress(kernel, "CreatePseudoConsole")));
            loaded.resize = reinterpret_cast<ResizeFn>(
                reinterpret_cast<void*>(::GetProcAddress(kernel, "ResizePseudoConsole")));
            loaded.close = reinterpret_cast<CloseFn>(
                reinterpret_cast<void*>(::GetProcAddress(kernel, "ClosePseudoConsole")));
        }
        if (loaded.create == nullptr || loaded.resize == nullptr || loaded.close == nullptr)
            loaded = {};
        return loaded;
    }();
    return api;
}

// A pseudo console, closed once: by the watcher when the child ends (which is what ends
// the output pipe for the reader), or when the pane goes.
struct Console {
    std::mutex mutex;
    void* handle = nullptr;

    void close() {
        void* closing = nullptr;
        {
            std::lock_guard lock(mutex);
            closing = std::exchange(handle, nullptr);
        }
        // Outside the lock: on some versions of Windows this waits until the reader has
        // taken the last output.
        if (closing != nullptr) console_api().close(closing);
    }
};

struct Consoles {
    std::mutex mutex;
    std::map<int, std::shared_ptr<Console>> by_pid;
};

Consoles& consoles() {
    static Consoles* instance = new Consoles();
    return *instance;
}

std::shared_ptr<Console> console_of(int pid) {
    Consoles& all = consoles();
    std::lock_guard lock(all.mutex);
    auto it = all.by_pid.find(pid);
    return it == all.by_pid.end() ? nullptr : it->second;
}

COORD size_of(std::uint16_t rows, std::uint16_t cols) {
    return COORD{static_cast<SHORT>(std::min<int>(std::max<int>(cols, 1), 0x7fff)),
                 static_cast<SHORT>(std::min<int>(std::max<int>(rows, 1), 0x7fff))};
}

}  // namespace

Result<std::unique_ptr<PtyProcess>> PtyProcess::spawn(const PtyOptions& options) {
    const ConsoleApi& api = console_api();
    if (api.create == nullptr) return fail(win::error_text(ERROR_PROC_NOT_FOUND));
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    if (!::CreatePipe(&input_read, &input_write, nullptr, 0)) return fail(win::last_error_text());
    win::ScopedHandle in_read(input_read);
    win::ScopedHandle in_write(input_write);
    if (!::CreatePipe(&output_read, &output_write, nullptr, 0)) return fail(win::last_error_text());
    win::ScopedHandle out_read(output_read);
    win::ScopedHandle out_write(output_write);

    auto console = std::make_shared<Console>();
    const HRESULT made = api.create(size_of(options.rows, options.cols), in_read.get(),
                                    out_write.get(), 0, &console->handle);
    if (FAILED(made)) return fail(win::error_text(static_cast<DWORD>(made)));
    auto pid = win::start_child(
        options.process, {.pseudo_console = console->handle, .console_input = in_write.get()});
    // The console host has its own copies of its ends.
    in_read.reset();
    out_write.reset();
    if (!pid) {
        console->close();
        return fail(pid.error());
    }
    {
        Consoles& all = consoles();
        std::lock_guard lock(all.mutex);
        all.by_pid[*pid] = console;
    }
    // The output pipe ends only when the console does; the console is closed as soon as
    // the child ends, so that the reader sees the end.
    HANDLE watched = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), win::process_handle(*pid), ::GetCurrentProcess(),
                          &watched, SYNCHRONIZE, FALSE, 0)) {
        std::thread([watched, console] {
            ::WaitForSingleObject(watched, INFINITE);
            ::CloseHandle(watched);
            console->close();
        }).detach();
    }

    std::unique_ptr<PtyProcess> process(new PtyProcess());
    process->pid_ = *pid;
    process->master_.reset(win::from_handle(in_write.release()));
    process->reader_.reset(win::from_handle(out_read.release()));
    return process;
}

PtyProcess::~PtyProcess() {
    std::shared_ptr<Console> console;
    {
        Consoles& all = consoles();
        std::lock_guard lock(all.mutex);
        auto it = all.by_pid.find(pid_);
        if (it != all.by_pid.end()) {
            console = it->second;
            all.by_pid.erase(it);
        }
    }
    // Our end of the output first: a console host still writing then fails instead of
    // waiting for a reader that is gone.
    reader_.reset();
    if (console) console->close();
    win::forget_child(pid_);
}

Result<std::size_t> PtyProcess::read(char* buffer, std::size_t size) {
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1U << 30));
    while (true) {
        DWORD n = 0;
        if (::ReadFile(win::to_handle(reader_.get()), buffer, wanted, &n, nullptr)) {
            if (n > 0 || wanted == 0) return static_cast<std::size_t>(n);
            continue;
        }
        const DWORD error = ::GetLastError();
        // The console host is gone with every writer on the other side.
        if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return std::size_t{0};
        return fail(win::error_text(error));
    }
}

Status PtyProcess::write_all(std::string_view bytes) {
    return win::write_all(win::to_handle(master_.get()), bytes);
}

Status PtyProcess::resize(std::uint16_t rows, std::uint16_t cols) {
    std::shared_ptr<Console> console = console_of(pid_);
    if (!console) return fail(win::error_text(ERROR_INVALID_HANDLE));
    std::lock_guard lock(console->mutex);
    if (console->handle == nullptr) return fail(win::error_text(ERROR_INVALID_HANDLE));
    const HRESULT done = console_api().resize(console->handle, size_of(rows, cols));
    if (FAILED(done)) return fail(win::error_text(static_cast<DWORD>(done)));
    return {};
}

void PtyProcess::kill_tree() { kill_process_tree(pid_); }

ExitStatus PtyProcess::wait() {
    std::lock_guard<std::mutex> lock(wait_mutex_);
    if (!status_) {
        ExitStatus status;
        while (!win::wait_for_exit(pid_, INFINITE, status)) {
        }
        status_ = status;
    }
    return *status_;
}

}  // namespace tavrino::platform
