#include "desktop/job_runner.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <system_error>
#include <thread>

#include "archive/fingerprint.hpp"
#include "archive/inspect.hpp"
#include "archive/names.hpp"
#include "archive/open.hpp"
#include "archive/plans.hpp"
#include "archive/protect.hpp"
#include "desktop/fatal.hpp"
#include "orx_archive_crypto/error.hpp"
#include "orx_archive_crypto/io.hpp"
#include "orx_archive_crypto/passphrase.hpp"

namespace brevane_lib::commands {

namespace fs = std::filesystem;
namespace orx = orx_archive_crypto;
using archive::Failure;
using archive::FailureKind;
using orx::error::lossy_utf8;

namespace {

// What every job's thread holds besides its work.
struct Ticket {
    std::uint64_t id = 0;
    CancelFlag flag;
    shell::Channel channel;
    std::shared_ptr<Jobs> jobs;
};

struct ProtectJob {
    std::vector<fs::path> inputs;
    fs::path wanted;  // the default name, before the first free one was taken
    fs::path output;
    orx::Passphrase passphrase;
    bool zip = false;
    Ticket ticket;
};

struct OpenJob {
    fs::path archive;
    fs::path dest;
    orx::Passphrase passphrase;
    std::optional<std::string> expected;
    Ticket ticket;
};

std::unexpected<Failure> reject(FailureKind kind, std::string message) {
    return std::unexpected(Failure{kind, std::move(message)});
}

// Registers the job and starts its own thread; the job's id. A thread that cannot be
// made is an exhausted machine, never the user's doing.
template <class Job>
std::uint64_t launch(const std::shared_ptr<Jobs>& jobs, shell::Channel channel, Job job, void (*body)(Job),
                     fs::path writes = {}) {
    auto [id, flag] = jobs->start(std::move(writes));
    job.ticket = Ticket{id, std::move(flag), std::move(channel), jobs};
    try {
        std::thread(body, std::move(job)).detach();
    } catch (const std::system_error& e) {
        lib::fatal("failed to spawn thread", e.what());
    }
    return id;
}

// One form for every name of the same place, whichever way it was reached: the parent
// folder resolved, links included, and the name as it is.
fs::path same_place(const fs::path& path) {
    std::error_code ec;
    fs::path folder = fs::weakly_canonical(fs::absolute(path, ec).parent_path(), ec);
    if (ec) return fs::absolute(path, ec).lexically_normal();
    return folder / path.filename();
}

SendEvent sender(const shell::Channel& channel) {
    return [&channel](const JobEvent& event) { send_job_event(channel, event); };
}

std::optional<std::uint64_t> size_of(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

template <class T>
std::optional<T> value_or_none(const orx::IoResult<T>& result) {
    return result ? std::optional<T>(*result) : std::nullopt;
}

void start_protect_job(ProtectJob job) {
    // A cancel while the inputs are planned cuts the plan short; the operation, looking at
    // the same flag, then fails at once as cancelled.
    archive::Plan plan = archive::plan_protect(job.inputs, job.ticket.flag.get());
    Tracker tracker(plan.total(), plan);
    auto send = sender(job.ticket.channel);
    // Names other jobs of this program hold are passed over; another program's are only
    // known once its archive is there, and then the move takes the next free name.
    const auto& jobs = job.ticket.jobs;
    auto held = [&jobs](const fs::path& p) { return jobs->holds(same_place(p)); };
    auto result = run_with_progress<archive::Protected>(job.ticket.flag, tracker, send, [&](orx::Control& control) {
        return archive::protect_to_free_name(job.inputs, job.output, job.wanted, job.passphrase, job.zip, control, held);
    });
    job.ticket.jobs->finish(job.ticket.id);
    if (!result) {
        send(FailedEvent{std::move(result.error())});
        return;
    }
    const fs::path& placed = result->path;
    DoneEvent done;
    done.paths = {lossy_utf8(placed.native())};
    done.bytes = plan.total();
    done.files = plan.names.size();
    done.sha256 = value_or_none(archive::sha256_file(placed));
    std::error_code ec;
    auto size = fs::file_size(placed, ec);
    if (!ec) done.archive_bytes = size;
    send(done);
}

void start_open_job(OpenJob job) {
    auto send = sender(job.ticket.channel);
    // One descriptor for the fingerprint, the extraction and the done message: a file put
    // in the archive's place meanwhile is never extracted under the checked fingerprint.
    // Without blocking: a FIFO put there must not hold this thread forever.
    auto opened = archive::open_archive(job.archive);
    orx::io::UniqueFd fd = opened ? std::move(*opened) : orx::io::UniqueFd();
    if (job.expected) {
        auto checked = fd ? archive::check_fingerprint(fd.get(), job.archive, *job.expected)
                          : archive::Outcome<void>(std::unexpected(opened.error()));
        if (!checked) {
            job.ticket.jobs->finish(job.ticket.id);
            send(FailedEvent{std::move(checked.error())});
            return;
        }
        if (test_seam::after_fingerprint_check) test_seam::after_fingerprint_check(job.archive);
    }
    archive::OpenPlan open_plan = archive::plan_open(job.archive);
    auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::optional<std::uint64_t> total;
    if (!open_plan.plan.names.empty()) total = open_plan.plan.total();
    Tracker tracker(total, open_plan.plan, counter, open_plan.size);
    orx::io::UniqueFd kept(fd ? ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0) : -1);
    auto result = run_with_progress<archive::Opened>(job.ticket.flag, tracker, send, [&](orx::Control& control) {
        if (!fd) return archive::Outcome<archive::Opened>(std::unexpected(opened.error()));
        return archive::open_counting(std::move(fd), job.dest, job.passphrase, archive::ConflictMode::KeepBoth, control,
                                      counter.get());
    });
    job.ticket.jobs->finish(job.ticket.id);
    if (!result) {
        send(FailedEvent{std::move(result.error())});
        return;
    }
    DoneEvent done;
    done.files = archive::count_files(result->paths);
    for (const auto& p : result->paths) done.paths.push_back(lossy_utf8(p.native()));
    done.bytes = result->bytes;
    if (kept) done.sha256 = value_or_none(archive::sha256_fd(kept.get()));
    done.archive_bytes = size_of(kept.get());
    send(done);
}

}  // namespace

std::expected<ProtectStarted, Failure> start_protect(const std::shared_ptr<Jobs>& jobs, ProtectRequest request,
                                                     shell::Channel on_event) {
    ProtectJob job;
    job.zip = archive::is_zip(request.format);
    for (auto& text : request.inputs) job.inputs.emplace_back(std::move(text));
    ProtectStarted started;
    if (!request.passphrase) {
        auto generated = orx::passphrase::generate_passphrase(0, 7);
        if (!generated) return std::unexpected(Failure::from(generated.error()));
        job.passphrase = std::move(*generated);
        started.passphrase = std::string(job.passphrase.text());
    } else {
        if (auto problem = archive::passphrase_problem(*request.passphrase, job.zip))
            return reject(FailureKind::Other, std::move(*problem));
        job.passphrase = orx::Passphrase(std::move(*request.passphrase));
    }
    auto output = archive::default_archive_path(job.inputs, job.zip);
    if (!output) return std::unexpected(std::move(output.error()));
    // A name another running job is writing is taken too, though nothing is there yet.
    job.wanted = *output;
    job.output = archive::unused_path(*output, [&](const fs::path& p) { return jobs->holds(same_place(p)); });
    started.output = lossy_utf8(job.output.native());

    fs::path writes = same_place(job.output);
    started.job = launch(jobs, std::move(on_event), std::move(job), start_protect_job, std::move(writes));
    return started;
}

std::expected<OpenStarted, Failure> start_open(const std::shared_ptr<Jobs>& jobs, OpenRequest request,
                                               shell::Channel on_event) {
    OpenJob job;
    job.archive = std::move(request.archive);
    auto inspection = archive::inspect(job.archive);
    if (!inspection) return std::unexpected(std::move(inspection.error()));
    if (inspection->needs_passphrase && request.passphrase.empty())
        return reject(FailureKind::Other, "Enter the passphrase.");
    if (request.into)
        job.dest = std::move(*request.into);
    else if (!job.archive.parent_path().empty())
        job.dest = job.archive.parent_path();
    else
        job.dest = ".";
    if (request.expected_sha256 && !archive::is_blank(*request.expected_sha256)) {
        job.expected = archive::normalize_fingerprint(*request.expected_sha256);
        if (!job.expected)
            return reject(FailureKind::Other,
                          "The fingerprint should be 64 hex digits (0-9, a-f). Check what you pasted.");
    }
    job.passphrase = orx::Passphrase(std::move(request.passphrase));

    OpenStarted started;
    started.into = lossy_utf8(job.dest.native());
    started.job = launch(jobs, std::move(on_event), std::move(job), start_open_job);
    return started;
}

}  // namespace brevane_lib::commands
