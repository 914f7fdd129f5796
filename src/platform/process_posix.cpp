#include <linux/close_range.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>
#include <thread>
#include <utility>

#include "lib/utf8.h"
#include "platform/posix_support.h"
#include "platform/process.h"

extern char** environ;

namespace tavrino::platform {
namespace {

std::string error_text(int error) { return std::strerror(error); }

}  // namespace

namespace posix {

std::vector<std::string> child_environment(const ProcessOptions& options) {
    // Set first, then remove: a key both set and removed ends up absent.
    const std::set<std::string> removed(options.remove_env.begin(), options.remove_env.end());
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        const std::string key(entry.substr(0, entry.find('=')));
        // An inherited entry that set_env replaces is left out here, so the child gets one value
        // per key and not the old one beside the new.
        if (!removed.contains(key) && !options.set_env.contains(key)) env.emplace_back(entry);
    }
    for (const auto& [key, value] : options.set_env) {
        if (!removed.contains(key)) env.push_back(key + "=" + value);
    }
    return env;
}

std::string path_of(const std::vector<std::string>& env) {
    for (const std::string& entry : env) {
        // The first PATH entry wins. "PATH=" yields an empty string, not the default below, which
        // applies only when the child has no PATH at all.
        if (entry.starts_with("PATH=")) return entry.substr(5);
    }
    return "/usr/local/bin:/usr/bin:/bin";
}

Result<std::string> resolve_program(const ProcessOptions& options,
                                    const std::vector<std::string>& env) {
    if (options.argv.empty() || options.argv[0].empty()) return fail(error_text(ENOENT));
    const std::string& program = options.argv[0];
    // A name with a slash skips the search and is not checked here. A relative one is looked up by
    // execve after the chdir, so it counts from options.cwd; if it is missing, the errno comes
    // back through the report pipe.
    if (program.find('/') != std::string::npos) return program;
    // The search uses the PATH the child will get, so a PATH given in set_env decides which
    // program runs.
    auto found = find_program(program, path_of(env));
    if (!found) return fail(error_text(ENOENT));
    return found->string();
}

Status write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        // One write may take only part of the data, so the rest is offered again. This expects a
        // blocking descriptor: on a non-blocking one a full pipe gives EAGAIN, which ends the call
        // as a failure with part of the data written.
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(error_text(errno));
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

int open_pidfd(int pid) {
#ifdef SYS_pidfd_open
    // On a kernel without this call the result is -1, and wait_until falls back to short sleeps.
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace posix

namespace {

ExitStatus decode_status(int raw) {
    // Exit code 3 becomes {3, 0}; death by SIGKILL becomes {-1, 9}, so the -1 tells a signal from
    // an exit.
    if (WIFEXITED(raw)) return {WEXITSTATUS(raw), 0};
    if (WIFSIGNALED(raw)) return {-1, WTERMSIG(raw)};
    return {};
}

}  // namespace

Result<posix::Pipe> posix::open_pipe() {
    int ends[2] = {-1, -1};
    // Close-on-exec is set as the pipe is made. With a separate fcntl, another thread could fork
    // and exec in between, and its child would hold a write end that keeps our reader from ever
    // seeing the end.
    if (pipe2(ends, O_CLOEXEC) != 0) return fail(error_text(errno));
    return Pipe{Descriptor(ends[0]), Descriptor(ends[1])};
}

namespace {

// What the child needs between clone and exec, all of it prepared before: the child shares
// our memory and may only make system calls and write `error`.
struct ChildSetup {
    const posix::ChildStart* tracking = nullptr;
    const posix::ChildStreams* streams = nullptr;
    const char* program = nullptr;
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    const char* cwd = nullptr;  // null: stay where we are
    pid_t parent = 0;
    // The errno of the step that failed; 0 when the exec went through.
    int error = 0;
};

// Room for the child's few frames until exec, and a page below that faults instead of
// overwriting whatever lies there.
constexpr std::size_t kChildStack = 64 * 1024;

// The sanitizers stay out of the child: the shadow memory they would mark for its frames
// would outlive the stack it runs on.
#define TAVRINO_CHILD_CODE __attribute__((no_sanitize("address", "undefined")))

[[noreturn]] TAVRINO_CHILD_CODE void child_failed(ChildSetup* setup, int error) {
    setup->error = error;
    _exit(127);
}

// Runs in the child, on a stack of its own, while the thread that started it waits for the
// exec (or the child's end). Only async-signal-safe calls that touch no shared state.
TAVRINO_CHILD_CODE int child_main(void* argument) {
    auto* setup = static_cast<ChildSetup*>(argument);
    const posix::ChildStreams& streams = *setup->streams;
    // Every signal is blocked while we share the parent's memory, and a handler of the
    // parent's must never run here: those are reset first (exec would reset them anyway).
    // Ignored signals stay ignored across exec, except SIGPIPE, which we ignore for
    // ourselves only: the child gets the default.
    for (int sig = 1; sig < NSIG; ++sig) {
        struct sigaction current {};
        if (::sigaction(sig, nullptr, &current) != 0) continue;
        if (sig == SIGPIPE || (current.sa_handler != SIG_IGN && current.sa_handler != SIG_DFL)) {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            (void)::sigaction(sig, &fallback, nullptr);
        }
    }
    setup->tracking->enter_cgroup_in_child();
    if (streams.terminal_session) {
        setsid();
    } else {
        setpgid(0, 0);
    }
    // The child must not outlive us if we are killed without a chance to clean up.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != setup->parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (streams.in < 0 || streams.out < 0 || streams.err < 0) child_failed(setup, ENOENT);
    if (streams.terminal_session && ioctl(streams.in, TIOCSCTTY, 0) != 0) child_failed(setup, errno);
    if (dup2(streams.in, 0) < 0 || dup2(streams.out, 1) < 0 || dup2(streams.err, 2) < 0) child_failed(setup, errno);
    if (setup->cwd != nullptr && chdir(setup->cwd) != 0) child_failed(setup, errno);
    posix::close_inherited_descriptors_on_exec();
    execve(setup->program, setup->argv, setup->envp);
    child_failed(setup, errno);
}

}  // namespace

Result<int> posix::start_child(const ProcessOptions& options, const ChildStreams& streams) {
    // Everything the child needs is prepared before it exists: it runs in our memory until
    // its exec, so it may only make system calls.
    ChildStart tracking(ChildStart::Kind::tree);
    std::vector<std::string> env = child_environment(options);
    tracking.mark(env);
    auto resolved = resolve_program(options, env);
    TAVRINO_TRY(resolved);
    const std::string program = *resolved;
    std::vector<char*> argv;
    for (const std::string& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const std::string cwd = options.cwd.string();

    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t guard = page > 0 ? static_cast<std::size_t>(page) : 4096;
    void* stack = ::mmap(nullptr, kChildStack + guard, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack == MAP_FAILED) return fail(error_text(errno));
    (void)::mprotect(stack, guard, PROT_NONE);

    ChildSetup setup{.tracking = &tracking,
                     .streams = &streams,
                     .program = program.c_str(),
                     .argv = argv.data(),
                     .envp = envp.data(),
                     .cwd = cwd.empty() ? nullptr : cwd.c_str(),
                     .parent = getpid()};
    // A child that shares our memory instead of copying it starts in the same time
    // whatever our size (a fork copies the page tables of every mapping: milliseconds for
    // a process of a few hundred megabytes), and we wait only until its exec, which also
    // tells us whether the exec worked.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t pid = ::clone(child_main, static_cast<char*>(stack) + guard + kChildStack,
                              CLONE_VM | CLONE_VFORK | SIGCHLD, &setup);
    const int clone_error = errno;
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::munmap(stack, kChildStack + guard);
    if (pid < 0) return fail(error_text(clone_error));

    tracking.started(pid);
    // Also from here, so the group exists before anyone signals it.
    if (!streams.terminal_session) setpgid(pid, pid);
    if (setup.error != 0) {
        (void)wait_for_exit(pid);
        forget_child(pid);
        return fail(error_text(setup.error));
    }
    return static_cast<int>(pid);
}

TAVRINO_CHILD_CODE void posix::close_inherited_descriptors_on_exec() {
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) == 0) return;
    // Kernels before 5.11: one descriptor at a time, up to the limit.
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) {
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0) ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

ExitStatus posix::wait_for_exit(int pid) {
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0) {
        // With any error but an interruption, such as no such child, the caller gets a default
        // ExitStatus and not an error.
        if (errno != EINTR) return ExitStatus{};
    }
    return decode_status(raw);
}

std::optional<std::filesystem::path> find_program(const std::string& name,
                                                  const std::string& path_value) {
    if (name.empty()) return std::nullopt;
    std::size_t start = 0;
    while (start <= path_value.size()) {
        std::size_t end = path_value.find(':', start);
        if (end == std::string::npos) end = path_value.size();
        std::string dir = path_value.substr(start, end - start);
        // An empty entry means the current directory: "/bin::/usr/bin" tries /bin, "." and
        // /usr/bin. The loop condition is <= so that a trailing colon, or an empty PATH, also
        // gives one such entry.
        if (dir.empty()) dir = ".";
        const std::string candidate = dir + "/" + name;
        struct stat info {};
        // Directories usually have the execute bit too, so access alone would accept a directory
        // of that name.
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
            ::access(candidate.c_str(), X_OK) == 0) {
            return std::filesystem::path(candidate);
        }
        start = end + 1;
    }
    return std::nullopt;
}

Result<Process> Process::start(const ProcessOptions& options) {
    auto out = posix::open_pipe();
    TAVRINO_TRY(out);
    auto err = posix::open_pipe();
    TAVRINO_TRY(err);
    posix::Pipe in;
    if (options.stdin_mode == StdinMode::pipe) {
        auto made = posix::open_pipe();
        TAVRINO_TRY(made);
        in = std::move(*made);
    } else {
        in.read.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    auto pid = posix::start_child(options, {.in = in.read.get(), .out = out->write.get(), .err = err->write.get()});
    TAVRINO_TRY(pid);

    // Our ends of the output pipes never block, so that a reader can take what is there
    // and wait only when nothing is (read_within); read_some waits itself.
    for (const Descriptor* end : {&out->read, &err->read}) {
        ::fcntl(end->get(), F_SETFL, ::fcntl(end->get(), F_GETFL) | O_NONBLOCK);
    }

    Process process;
    process.pid_ = *pid;
    process.pidfd_.reset(posix::open_pidfd(*pid));
    process.out_fd_ = std::move(out->read);
    process.err_fd_ = std::move(err->read);
    process.in_fd_ = std::move(in.write);
    return process;
}

// The source is left with pid -1, so its destructor neither kills nor forgets the child that now
// belongs here.
Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::move(other.pidfd_)),
      in_fd_(std::move(other.in_fd_)),
      out_fd_(std::move(other.out_fd_)),
      err_fd_(std::move(other.err_fd_)),
      status_(other.status_) {}

Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        // A child still held here is killed and reaped before its pid is overwritten; afterwards
        // nothing could reach it.
        if (pid_ > 0 && !status_) kill_tree();
        if (pid_ > 0) posix::forget_child(pid_);
        pid_ = std::exchange(other.pid_, -1);
        pidfd_ = std::move(other.pidfd_);
        in_fd_ = std::move(other.in_fd_);
        out_fd_ = std::move(other.out_fd_);
        err_fd_ = std::move(other.err_fd_);
        status_ = other.status_;
    }
    return *this;
}

Process::~Process() {
    // Dropping a Process whose child has not been reaped kills the whole tree and blocks until the
    // child is collected.
    if (pid_ > 0 && !status_) kill_tree();
    if (pid_ > 0) posix::forget_child(pid_);
}

Result<std::string> Process::read_some(Stream stream, std::size_t max_bytes) {
    const int fd = this->fd(stream);
    if (fd < 0) return std::string();
    std::string buffer(max_bytes, '\0');
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), max_bytes);
        if (n >= 0) {
            buffer.resize(static_cast<std::size_t>(n));
            return buffer;
        }
        if (errno == EAGAIN) {
            // Our ends of the output pipes do not block (see start); this read does.
            pollfd entry{fd, POLLIN, 0};
            (void)::poll(&entry, 1, -1);
            continue;
        }
        if (errno != EINTR) return fail(error_text(errno));
    }
}

Result<std::optional<std::string>> Process::read_within(Stream stream, std::size_t max_bytes,
                                                        std::chrono::milliseconds timeout) {
    const int fd = this->fd(stream);
    if (fd < 0) return std::optional<std::string>(std::string());
    std::string buffer(max_bytes, '\0');
    bool waited = false;
    while (true) {
        const ssize_t n = ::read(fd, buffer.data(), max_bytes);
        if (n >= 0) {
            buffer.resize(static_cast<std::size_t>(n));
            return std::optional<std::string>(std::move(buffer));
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return fail(error_text(errno));
        if (waited) return std::optional<std::string>();
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) == 0) return std::optional<std::string>();
        waited = true;
    }
}

Status Process::write_stdin(std::string_view data) {
    if (!in_fd_.valid()) return fail(error_text(EBADF));
    return posix::write_all(in_fd_.get(), data);
}

void Process::close_stdin() { in_fd_.reset(); }

ExitStatus Process::wait() {
    if (!status_) status_ = posix::wait_for_exit(pid_);
    return *status_;
}

std::optional<ExitStatus> Process::wait_until(std::chrono::steady_clock::time_point deadline) {
    if (status_) return status_;
    while (true) {
        int raw = 0;
        // Tried before the deadline is looked at, so a deadline already past still collects a
        // child that has ended.
        const pid_t done = waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = decode_status(raw);
            return status_;
        }
        if (done < 0 && errno != EINTR) {
            status_ = ExitStatus{};
            return status_;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // The cast drops fractions: with 0.4 ms left the count is 0 and the wait ends.
        if (left.count() <= 0) return std::nullopt;
        if (pidfd_.valid()) {
            pollfd fd{pidfd_.get(), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
}

void Process::kill_tree() {
    if (pid_ <= 0 || status_) return;
    kill_process_tree(pid_);
    wait();
}

void Process::interrupt() {
    if (pid_ > 0 && !status_) interrupt_process(pid_);
}

void interrupt_process(int pid) {
    // kill treats 0 and negative numbers as groups or as every process we may signal, and 1 is
    // init, so those are refused.
    if (pid > 1) ::kill(pid, SIGINT);
}

Result<Output> capture(const ProcessOptions& options, const CaptureControl& control,
                       std::optional<std::string> input) {
    auto started = Process::start(options);
    TAVRINO_TRY(started);
    Process& process = *started;
    if (control.started) control.started(process.pid());
    const std::optional<std::chrono::steady_clock::time_point>& deadline = control.deadline;
    // How often a stop request is looked for while the child runs.
    constexpr int kStopPollMs = 50;

    std::string_view pending = input ? std::string_view(*input) : std::string_view();
    const int in_fd = process.in_fd_.get();
    if (in_fd >= 0) {
        if (pending.empty()) {
            // With nothing to send, stdin is closed at once; a child that reads to the end of its
            // input would otherwise wait forever.
            process.close_stdin();
        } else {
            ::fcntl(in_fd, F_SETFL, ::fcntl(in_fd, F_GETFL) | O_NONBLOCK);
        }
    }

    Output output;
    std::string bytes[2];
    Descriptor* streams[2] = {&process.out_fd_, &process.err_fd_};
    std::vector<char> buffer(64 * 1024);
    // Both pipes are drained together, and input is fed as the child takes it: a child
    // that fills one pipe while we wait on the other would otherwise never finish.
    while (streams[0]->valid() || streams[1]->valid() || process.in_fd_.valid()) {
        if (control.stop.stop_requested()) {
            output.stopped = true;
            break;
        }
        // -1 lets poll sleep until a pipe is ready. With 30 s left, the timeout is 50 ms if a stop
        // is possible and 30,000 ms if not; with five minutes left and no stop it is 60,000 ms,
        // after which the loop comes round again.
        int timeout_ms = control.stop.stop_possible() ? kStopPollMs : -1;
        if (deadline) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                *deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                output.timed_out = true;
                break;
            }
            timeout_ms = static_cast<int>(
                std::min<long long>(left.count(), timeout_ms < 0 ? 60'000 : timeout_ms));
        }
        std::vector<pollfd> fds;
        for (const Descriptor* stream : streams) {
            if (stream->valid()) fds.push_back({stream->get(), POLLIN, 0});
        }
        if (process.in_fd_.valid()) fds.push_back({process.in_fd_.get(), POLLOUT, 0});
        const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
        if (ready < 0 && errno != EINTR) break;
        for (const pollfd& fd : fds) {
            // Any event counts, not just POLLIN: a closed pipe may show only POLLHUP, and the read
            // that returns 0 is what ends the stream.
            if (fd.revents == 0) continue;
            if (fd.fd == process.in_fd_.get()) {
                const ssize_t n = ::write(fd.fd, pending.data(), pending.size());
                if (n > 0) pending.remove_prefix(static_cast<std::size_t>(n));
                // A full pipe (EAGAIN) keeps the rest for the next round. A child that closed its
                // stdin gives EPIPE, which only ends the input while its output is still read;
                // this relies on SIGPIPE being ignored, as init_process sets it.
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || pending.empty()) {
                    process.close_stdin();
                }
                continue;
            }
            const int index = fd.fd == streams[0]->get() ? 0 : 1;
            const ssize_t n = ::read(fd.fd, buffer.data(), buffer.size());
            if (n > 0) {
                bytes[index].append(buffer.data(), static_cast<std::size_t>(n));
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                streams[index]->reset();
            }
        }
    }

    // The pipes are closed; the child may still be running (it closed them itself).
    while (!output.timed_out && !output.stopped) {
        auto slice = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopPollMs);
        // With neither a stop nor a deadline to watch, max() selects the plain blocking wait
        // below.
        if (!control.stop.stop_possible()) slice = std::chrono::steady_clock::time_point::max();
        if (deadline && *deadline < slice) slice = *deadline;
        if (auto status = slice == std::chrono::steady_clock::time_point::max()
                              ? std::optional<ExitStatus>(process.wait())
                              : process.wait_until(slice)) {
            output.status = *status;
            break;
        }
        if (deadline && std::chrono::steady_clock::now() >= *deadline) output.timed_out = true;
        if (control.stop.stop_requested()) output.stopped = true;
    }
    if (output.timed_out || output.stopped) {
        process.kill_tree();
        output.status = process.wait();
    }
    // Converted only once all bytes are together, so a character split between two reads is not
    // damaged.
    output.stdout_text = to_utf8_lossy(bytes[0]);
    output.stderr_text = to_utf8_lossy(bytes[1]);
    return output;
}

Result<Output> run_captured(const ProcessOptions& options,
                            std::optional<std::chrono::steady_clock::time_point> deadline,
                            std::optional<std::string> input) {
    return capture(options, CaptureControl{.deadline = deadline}, std::move(input));
}

Result<Output> run_captured(const ProcessOptions& options, const CaptureControl& control) {
    return capture(options, control, std::nullopt);
}

}  // namespace tavrino::platform
