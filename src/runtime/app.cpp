#include "runtime/app.h"

#include <charconv>
#include <string_view>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include "bridge/event_hub.h"
#include "bridge/server.h"
#include "commands/agents/launch_settings.h"
#include "commands/agents/pane_registry.h"
#include "commands/agents/pty_sessions.h"
#include "commands/agents/task_registry.h"
#include "commands/git/repo_locks.h"
#include "commands/git/squad_branches.h"
#include "commands/preview/dev_server_manager.h"
#include "db/database.h"
#include "db/stores.h"
#include "platform/directory.h"
#include "runtime/command_table.h"
#include "runtime/dispatcher.h"

namespace tavrino {

namespace asio = boost::asio;

namespace {
// The async runtime: a couple of threads are plenty for loopback I/O and short main
// commands; waits on children and disk walks go to the blocking pool.
constexpr unsigned kIoThreads = 2;
constexpr unsigned kBlockingThreads = 8;

constexpr std::string_view kPortFile = "bridge-port";

// The port kept by an earlier start; 0 when there is none or it makes no sense.
std::uint16_t remembered_port(const std::filesystem::path& data_dir) {
    auto dir = platform::Directory::open(data_dir);
    if (!dir) return 0;
    auto text = dir->read_file(kPortFile, 16);
    if (!text) return 0;
    unsigned value = 0;
    const char* end = text->data() + text->size();
    auto [rest, ec] = std::from_chars(text->data(), end, value);
    while (rest != end && (*rest == '\n' || *rest == '\r' || *rest == ' ')) ++rest;
    if (ec != std::errc() || rest != end || value < 1024 || value > 65535) return 0;
    return static_cast<std::uint16_t>(value);
}

// Failing to keep it only costs the next start its old origin.
void remember_port(const std::filesystem::path& data_dir, std::uint16_t port) {
    if (auto dir = platform::Directory::open(data_dir)) {
        (void)dir->write_file_atomically(kPortFile, "bridge-port.tmp", std::to_string(port) + "\n");
    }
}
}  // namespace

Result<SetupOutcome> run_setup(const std::filesystem::path& data_dir,
                               agents::LaunchSettings& launch) {
    auto db = db::open_database(data_dir);
    if (!db) return fail(kDatabaseInitError + db.error());

    SetupOutcome outcome;
    {
        // The writer stays locked from the settings restore through crash recovery, so a
        // command that arrives meanwhile waits for a consistent database.
        auto writer = (*db)->writer.lock();
        if (!writer) return fail(kDatabaseInitError + writer.error());
        agents::restore_launch_settings(launch, **writer);
        outcome.known_folders = db::recover_after_crash(**writer);
    }
    outcome.db = std::move(*db);
    return outcome;
}

struct Application::Impl {
    asio::io_context io;
    asio::executor_work_guard<asio::io_context::executor_type> work{io.get_executor()};
    asio::thread_pool blocking{kBlockingThreads};
    asio::strand<asio::io_context::executor_type> main_strand{io.get_executor()};

    EventHub hub;
    agents::PaneRegistry panes{&hub};
    agents::TaskRegistry tasks;
    git::RepoLocks repo_locks;
    preview::DevServerManager preview;
    std::unique_ptr<agents::LaunchSettings> launch;
    AppContext context;
    std::unique_ptr<db::DbState> db;
    std::vector<std::string> known_folders;
    std::unique_ptr<Dispatcher> dispatcher;
    std::unique_ptr<bridge::BridgeServer> server;
    std::vector<std::thread> io_threads;
    std::uint16_t port = 0;
    std::once_flag shut_down;
};

Application::Application(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Application::~Application() { shutdown(); }

Result<std::unique_ptr<Application>> Application::start(AppConfig config) {
    auto launch = std::make_unique<agents::LaunchSettings>(std::move(config.launch));
    auto setup = run_setup(config.data_dir, *launch);
    TAVRINO_TRY(setup);

    auto impl = std::make_unique<Impl>();
    impl->launch = std::move(launch);
    impl->db = std::move(setup->db);
    impl->known_folders = std::move(setup->known_folders);
    impl->context.db = impl->db.get();
    impl->context.events = &impl->hub;
    impl->context.panes = &impl->panes;
    impl->context.tasks = &impl->tasks;
    impl->context.repo_locks = &impl->repo_locks;
    impl->context.preview = &impl->preview;
    impl->context.launch = impl->launch.get();

    impl->dispatcher = std::make_unique<Dispatcher>(command_table(), impl->context,
                                                    impl->main_strand, impl->blocking.get_executor());
    impl->dispatcher->add(config.extra_commands);

    impl->server = std::make_unique<bridge::BridgeServer>(
        impl->io,
        bridge::ServerOptions{
            .port = config.port,
            .preferred_port = config.remember_port && config.port == 0 ? remembered_port(config.data_dir) : std::uint16_t{0},
            .secret = std::move(config.secret),
            .tickets = std::move(config.tickets),
            .assets = config.assets,
            // Ending panes waits for their processes: not on the server's threads.
            .page_gone =
                [panes = &impl->panes, blocking = impl->blocking.get_executor()](const std::string& page) {
                    asio::post(blocking, [panes, page] { agents::end_page_panes(*panes, page); });
                },
            .page_opened = [panes = &impl->panes](const std::string& page) { agents::page_is_back(*panes, page); },
            .page_grace = config.page_grace},
        [dispatcher = impl->dispatcher.get()](std::string_view cmd, const json& args,
                                              std::string_view page, bridge::CommandReply reply) {
            dispatcher->dispatch(cmd, args, std::move(reply), page);
        },
        impl->hub);
    auto port = impl->server->listen();
    TAVRINO_TRY(port);
    impl->port = *port;
    if (config.remember_port && config.port == 0) remember_port(config.data_dir, *port);

    // One background job per known workspace: leftover task worktrees, then the branches
    // of completed runs. Not waited for; results and errors are of no interest here.
    for (const std::string& folder : impl->known_folders) {
        asio::post(impl->blocking, [folder, db = impl->db.get()]() {
            (void)git::prune_zombie_worktrees(folder);
            (void)git::prune_completed_squad_branches(folder, [db] { return db::completed_squad_branches(*db); });
        });
    }

    for (unsigned i = 0; i < kIoThreads; ++i) {
        impl->io_threads.emplace_back([io = &impl->io]() { io->run(); });
    }
    return std::unique_ptr<Application>(new Application(std::move(impl)));
}

std::uint16_t Application::port() const { return impl_->port; }

const std::vector<std::string>& Application::known_folders() const {
    return impl_->known_folders;
}

EventHub& Application::events() { return impl_->hub; }

db::DbState& Application::database() { return *impl_->db; }

void Application::on_window_destroyed() {
    agents::kill_all_agents(impl_->panes, impl_->tasks);
    impl_->preview.stop(std::nullopt);
}

void Application::shutdown() {
    std::call_once(impl_->shut_down, [this]() {
        on_window_destroyed();
        // Cancelled tasks still finish (their work is committed on their branches); they
        // use the database and the event hub, so they end before either goes.
        impl_->tasks.jobs.join_all();
        // Readers of panes that end from now on have nobody left to tell.
        impl_->panes.outlet->close();
        impl_->server->stop();
        impl_->work.reset();
        impl_->io.stop();
        for (auto& thread : impl_->io_threads) thread.join();
        impl_->blocking.stop();
        impl_->blocking.join();
    });
}

}  // namespace tavrino
