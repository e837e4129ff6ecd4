#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

#include "archive/fingerprint.hpp"
#include "archive/inspect.hpp"
#include "archive/names.hpp"
#include "archive/protect.hpp"
#include "archive-crypto/support/costly_derivation.hpp"
#include "archive-crypto/support/fs_scratch.hpp"
#include "archive-crypto/support/no_wait.hpp"
#include "archive-crypto/support/walk_probe.hpp"
#include "desktop/job_runner.hpp"
#include "desktop/shell/bridge.hpp"
#include "support/hang_guard.hpp"
#include "support/recording.hpp"

using namespace brevane_lib;
using shell::Json;
namespace fs = std::filesystem;

namespace {

// A scratch folder for one test, as a path.
struct TempDir {
    orx_test::ScratchDir scratch;
    fs::path path() const { return scratch.path(); }
    fs::path operator/(std::string_view name) const { return path() / name; }
};

void write_file(const fs::path& path, std::string_view content) {
    fs::create_directories(path.parent_path());
    orx_test::write_file(path.string(), content);
}

std::string read_file(const fs::path& path) { return orx_test::read_file(path.string()); }

const std::string kPassphrase = "correct horse battery staple";

// One job's channel and the messages it received.
struct JobRun {
    std::shared_ptr<brevane_test::RecordingSink> sink = std::make_shared<brevane_test::RecordingSink>();
    shell::Channel channel() const { return shell::Channel(sink, 0, 1, "p"); }

    // The messages once the job has sent its last one (done or failed).
    std::vector<Json> finished() const {
        // Only a guard against a job that never ends, far beyond any job here on a busy machine.
        auto deadline = std::chrono::steady_clock::now() + brevane_test::kHangGuard;
        for (;;) {
            std::vector<Json> out;
            for (const auto& m : sink->messages()) out.push_back(Json::parse(m.text));
            if (!out.empty() && out.back()["kind"] != "progress") return out;
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the job sent no last message within " << brevane_test::kHangGuard.count() << " s";
                return out;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

// Records like `RecordingSink` and holds the job in its first progress message past 0
// bytes until `release()`: the job is then in the middle of its operation, still
// registered, its output half-written.
class HoldingSink final : public shell::ChannelSink {
public:
    explicit HoldingSink(std::shared_ptr<brevane_test::RecordingSink> record) : record_(std::move(record)) {}
    void deliver(std::uint64_t generation, std::uint64_t id, std::string page, std::string text) override {
        const Json message = Json::parse(text);
        record_->deliver(generation, id, std::move(page), std::move(text));
        if (message["kind"] != "progress" || message["bytes"] == 0) return;
        std::unique_lock guard(lock_);
        held_ = true;
        changed_.notify_all();
        changed_.wait(guard, [this] { return released_; });
    }
    // Whether the job is held; false only when the hang guard ran out.
    bool wait_held() {
        std::unique_lock guard(lock_);
        return changed_.wait_for(guard, brevane_test::kHangGuard, [this] { return held_; });
    }
    void release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::shared_ptr<brevane_test::RecordingSink> record_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

commands::ProtectRequest protect_request(std::vector<fs::path> inputs, archive::Format format,
                                         std::optional<std::string> passphrase = kPassphrase) {
    commands::ProtectRequest r;
    for (auto& p : inputs) r.inputs.push_back(p.string());
    r.format = format;
    r.passphrase = std::move(passphrase);
    return r;
}

commands::OpenRequest open_request(const fs::path& archive, const fs::path& into, std::string passphrase = kPassphrase,
                                   std::optional<std::string> expected = std::nullopt) {
    return commands::OpenRequest{archive.string(), std::move(passphrase), into.string(), std::move(expected)};
}

// An archive of `folder` made by a protect job; its path.
fs::path protected_archive(const std::shared_ptr<commands::Jobs>& jobs, const fs::path& folder, archive::Format format) {
    JobRun run;
    auto started = commands::start_protect(jobs, protect_request({folder}, format), run.channel());
    EXPECT_TRUE(started.has_value());
    EXPECT_EQ(run.finished().back()["kind"], "done");
    return started->output;
}

std::vector<std::string> kinds(const std::vector<Json>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m["kind"]);
    return out;
}

}  // namespace

TEST(ProtectJob, EncryptsBesideTheInputUnderAFreeNameWithItsMessages) {
    TempDir t;
    write_file(t / "report" / "a.txt", std::string(3000, 'a'));
    write_file(t / "report" / "b" / "c.txt", "cc");
    write_file(t / "report.orxz", "taken");
    auto jobs = std::make_shared<commands::Jobs>();
    JobRun run;
    auto started = commands::start_protect(jobs, protect_request({t / "report"}, archive::Format::Default), run.channel());
    ASSERT_TRUE(started.has_value()) << started.error().message;
    EXPECT_EQ(started->job, 1u);
    EXPECT_EQ(started->output, (t / "report (2).orxz").string());
    EXPECT_FALSE(started->passphrase.has_value());
    auto messages = run.finished();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front().dump(),
              R"({"kind":"progress","bytes":0,"total":3002,"fraction":0.0,"filesDone":0,"filesTotal":2,"current":"report/a.txt","phase":"checking"})");
    const Json& last = messages[messages.size() - 2];
    EXPECT_EQ(last["bytes"], 3002);
    EXPECT_EQ(last["phase"], "finishing");
    const Json& done = messages.back();
    auto archive_path = t / "report (2).orxz";
    EXPECT_EQ(done["kind"], "done");
    EXPECT_EQ(done["paths"], Json::array({archive_path.string()}));
    EXPECT_EQ(done["bytes"], 3002);  // the planned bytes, not the archive's size
    EXPECT_EQ(done["files"], 2);
    EXPECT_EQ(done["sha256"], archive::sha256_file(archive_path).value());
    EXPECT_EQ(done["archiveBytes"], fs::file_size(archive_path));
    EXPECT_EQ(read_file(t / "report.orxz"), "taken");
    EXPECT_TRUE(jobs->is_idle());
}

TEST(ProtectJob, JobsRunningAtOnceNeverShareAnOutputName) {
    TempDir t;
    write_file(t / "same" / "rand.bin", "some bytes");
    fs::create_directory_symlink(t / "same", t / "link");
    // The same input, also reached through a link and a "." step.
    const fs::path inputs[] = {t / "same/rand.bin", t / "same/rand.bin", t / "link/rand.bin", t / "same/./rand.bin"};
    auto jobs = std::make_shared<commands::Jobs>();
    std::vector<JobRun> runs(std::size(inputs));
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::size(inputs); ++i) {
        auto started = commands::start_protect(jobs, protect_request({inputs[i]}, archive::Format::Default),
                                               runs[i].channel());
        ASSERT_TRUE(started.has_value()) << started.error().message;
        names.push_back(fs::path(started->output).filename());
    }
    EXPECT_FALSE(jobs->is_idle());  // the key derivation alone keeps the first one running
    EXPECT_EQ(names, (std::vector<std::string>{"rand.orxz", "rand (2).orxz", "rand (3).orxz", "rand (4).orxz"}));
    for (auto& run : runs) EXPECT_EQ(run.finished().back()["kind"], "done") << run.finished().back().dump();
    EXPECT_EQ(orx_test::list_names((t / "same").string()),
              (std::vector<std::string>{"rand (2).orxz", "rand (3).orxz", "rand (4).orxz", "rand.bin", "rand.orxz"}));
}

namespace {

// Another window: a process of its own, with its own job registry, encrypting `input` and
// holding its finished archive just before it is moved to its name until it is released.
// It reports "started <output>", "ready <name>" and "end <last message>", one a line.
class EncryptingProgram {
public:
    EncryptingProgram(const fs::path& input, const std::vector<int>& not_ours) {
        int report[2], go[2];
        if (::pipe(report) != 0 || ::pipe(go) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            for (int fd : not_ours) ::close(fd);
            ::close(report[0]);
            ::close(go[1]);
            run(input, report[1], go[0]);
        }
        ::close(report[1]);
        ::close(go[0]);
        from_ = ::fdopen(report[0], "r");
        go_ = go[1];
    }
    EncryptingProgram(const EncryptingProgram&) = delete;
    EncryptingProgram& operator=(const EncryptingProgram&) = delete;
    ~EncryptingProgram() {
        if (from_) std::fclose(from_);
        if (go_ >= 0) ::close(go_);
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }

    bool running() const { return pid_ > 0 && from_ && go_ >= 0; }
    std::vector<int> fds() const { return {::fileno(from_), go_}; }
    // The rest of the first unread line that starts with `what` and a space (lines come from
    // two threads, in either order); "" once the program has ended without one.
    std::string next(std::string_view what) {
        for (;;) {
            for (auto it = unread_.begin(); it != unread_.end(); ++it) {
                if (it->starts_with(what) && it->size() > what.size() && (*it)[what.size()] == ' ') {
                    std::string rest = it->substr(what.size() + 1);
                    unread_.erase(it);
                    return rest;
                }
            }
            char* line = nullptr;
            std::size_t size = 0;
            ssize_t n = ::getline(&line, &size, from_);
            if (n > 0) unread_.emplace_back(line, line[n - 1] == '\n' ? n - 1 : n);
            std::free(line);
            if (n <= 0) return "";
        }
    }
    void release() { (void)!::write(go_, "g", 1); }

private:
    [[noreturn]] static void run(const fs::path& input, int report, int go) {
        ::alarm(brevane_test::kHangGuardSeconds);  // a program nobody releases fails the test instead of hanging it
        auto say = [report](const std::string& line) { (void)!::write(report, (line + "\n").data(), line.size() + 1); };
        bool held = false;
        archive::test_seam::before_archive_move = [&](const fs::path& name) {
            if (std::exchange(held, true)) return;
            say("ready " + name.string());
            char c;
            (void)!::read(go, &c, 1);
        };
        auto jobs = std::make_shared<commands::Jobs>();
        JobRun run;
        auto started = commands::start_protect(jobs, protect_request({input}, archive::Format::Default), run.channel());
        if (!started) ::_exit(2);
        say("started " + started->output);
        say("end " + run.finished().back().dump());
        ::_exit(0);
    }

    pid_t pid_ = -1;
    std::FILE* from_ = nullptr;
    int go_ = -1;
    std::vector<std::string> unread_;
};

}  // namespace

TEST(ProtectJob, TwoWindowsEncryptingOneInputAtOnceBothGetTheirArchive) {
    TempDir t;
    write_file(t / "big" / "a.txt", std::string(70000, 'a'));
    write_file(t / "big" / "b" / "c.txt", "cc");
    // Two windows know nothing of each other's jobs: both choose big.orxz.
    EncryptingProgram first(t / "big", {});
    ASSERT_TRUE(first.running());
    EncryptingProgram second(t / "big", first.fds());
    ASSERT_TRUE(second.running());
    const std::string chosen = (t / "big.orxz").string();
    ASSERT_EQ(first.next("started"), chosen);
    ASSERT_EQ(second.next("started"), chosen);
    // Both archives are complete before either takes its name; then one after the other.
    ASSERT_EQ(first.next("ready"), chosen);
    ASSERT_EQ(second.next("ready"), chosen);
    first.release();
    const Json first_end = Json::parse(first.next("end"));
    second.release();
    const Json second_end = Json::parse(second.next("end"));

    ASSERT_EQ(first_end["kind"], "done") << first_end.dump();
    ASSERT_EQ(second_end["kind"], "done") << second_end.dump();
    const fs::path archives[] = {t / "big.orxz", t / "big (2).orxz"};
    EXPECT_EQ(first_end["paths"], Json::array({archives[0].string()}));
    EXPECT_EQ(second_end["paths"], Json::array({archives[1].string()}));
    EXPECT_EQ(orx_test::list_names(t.path().string()), (std::vector<std::string>{"big", "big (2).orxz", "big.orxz"}));
    // Each done message describes the archive under the name it reports, and each opens.
    auto jobs = std::make_shared<commands::Jobs>();
    const Json* ends[] = {&first_end, &second_end};
    for (int i = 0; i < 2; ++i) {
        const Json& end = *ends[i];
        EXPECT_EQ(end["sha256"], archive::sha256_file(archives[i]).value()) << i;
        EXPECT_EQ(end["archiveBytes"], fs::file_size(archives[i])) << i;
        JobRun open;
        const fs::path out = t / ("out" + std::to_string(i));
        ASSERT_TRUE(commands::start_open(jobs, open_request(archives[i], out), open.channel()));
        ASSERT_EQ(open.finished().back()["kind"], "done") << open.finished().back().dump();
        EXPECT_EQ(read_file(out / "big" / "a.txt"), std::string(70000, 'a')) << i;
        EXPECT_EQ(read_file(out / "big" / "b" / "c.txt"), "cc") << i;
    }
}

TEST(ProtectJob, AGeneratedPassphraseIsAnsweredOnce) {
    TempDir t;
    write_file(t / "a.txt", "x");
    auto jobs = std::make_shared<commands::Jobs>();
    JobRun run;
    auto started =
        commands::start_protect(jobs, protect_request({t / "a.txt"}, archive::Format::Compatible, std::nullopt), run.channel());
    ASSERT_TRUE(started.has_value());
    ASSERT_TRUE(started->passphrase.has_value());
    EXPECT_EQ(std::count(started->passphrase->begin(), started->passphrase->end(), '-'), 6);
    EXPECT_EQ(run.finished().back()["kind"], "done");
    // The answered passphrase opens the archive.
    JobRun open;
    ASSERT_TRUE(commands::start_open(jobs, open_request(t / "a.zip", t / "out", *started->passphrase), open.channel()));
    EXPECT_EQ(open.finished().back()["kind"], "done");
    EXPECT_EQ(read_file(t / "out" / "a.txt"), "x");
}

TEST(StartCommands, RejectionsStartNoJob) {
    TempDir t;
    write_file(t / "a.txt", "x");
    write_file(t / "plain.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    auto jobs = std::make_shared<commands::Jobs>();
    auto orx = protected_archive(jobs, t / "a.txt", archive::Format::Default);
    std::uint64_t used = 1;
    struct Case {
        const char* what;
        std::function<std::optional<archive::Failure>(shell::Channel)> start;
        archive::Failure want;
    };
    auto protect = [&](commands::ProtectRequest r) {
        return [&jobs, r](shell::Channel c) -> std::optional<archive::Failure> {
            auto s = commands::start_protect(jobs, r, std::move(c));
            return s ? std::nullopt : std::optional(s.error());
        };
    };
    auto open = [&](commands::OpenRequest r) {
        return [&jobs, r](shell::Channel c) -> std::optional<archive::Failure> {
            auto s = commands::start_open(jobs, r, std::move(c));
            return s ? std::nullopt : std::optional(s.error());
        };
    };
    const std::string digits63(63, 'a');
    const Case cases[] = {
        {"short passphrase", protect(protect_request({t / "a.txt"}, archive::Format::Default, "short")),
         {archive::FailureKind::Other, archive::passphrase_problem("short", false).value()}},
        {"missing input", protect(protect_request({t / "nothing"}, archive::Format::Default)),
         archive::default_archive_path({t / "nothing"}, false).error()},
        {"empty passphrase for ORX1", open(open_request(orx, t / "o", "")),
         {archive::FailureKind::Other, "Enter the passphrase."}},
        {"63 digits", open(open_request(orx, t / "o", kPassphrase, digits63)),
         {archive::FailureKind::Other,
          "The fingerprint should be 64 hex digits (0-9, a-f). Check what you pasted."}},
        {"not an archive", open(open_request(t / "a.txt", t / "o")), archive::inspect(t / "a.txt").error()},
    };
    for (const Case& c : cases) {
        JobRun run;
        auto failure = c.start(run.channel());
        ASSERT_TRUE(failure.has_value()) << c.what;
        EXPECT_EQ(*failure, c.want) << c.what;
        EXPECT_TRUE(run.sink->messages().empty()) << c.what;
    }
    EXPECT_FALSE(fs::exists(t / "o"));
    // No id was used up by the rejections.
    EXPECT_EQ(jobs->start().first, used + 1);
}

TEST(StartCommands, AnArchiveThatIsAPipeIsRefusedAtOnce) {
    // start_open runs on the user-interface thread: waiting on a pipe would freeze the window.
    TempDir t;
    const fs::path fifo = t / "in.zip";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto jobs = std::make_shared<commands::Jobs>();
    JobRun run;
    auto started = orx_test::without_waiting_on(
        fifo.string(), [&] { return commands::start_open(jobs, open_request(fifo, t / "out"), run.channel()); });
    ASSERT_FALSE(started.has_value());
    EXPECT_EQ(started.error(), (archive::Failure{archive::FailureKind::Other, fifo.string() + " is not a regular file."}));
    EXPECT_TRUE(jobs->is_idle());
    EXPECT_FALSE(fs::exists(t / "out"));
}

TEST(OpenJob, ZipExtractionBesideTheArchiveWithProgressOverThePlannedBytes) {
    TempDir t;
    write_file(t / "docs" / "a.txt", std::string(1000, 'a'));
    write_file(t / "docs" / "b.txt", std::string(500, 'b'));
    auto jobs = std::make_shared<commands::Jobs>();
    auto zip = protected_archive(jobs, t / "docs", archive::Format::Compatible);
    JobRun run;
    commands::OpenRequest request{zip.string(), kPassphrase, std::nullopt, "  \t "};  // blank: no check
    auto started = commands::start_open(jobs, request, run.channel());
    ASSERT_TRUE(started.has_value()) << started.error().message;
    EXPECT_EQ(started->into, t.path().string());
    auto messages = run.finished();
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front()["total"], 1500);
    EXPECT_EQ(messages.front()["fraction"], 0.0);
    EXPECT_EQ(messages[messages.size() - 2]["fraction"], 1.0);
    const Json& done = messages.back();
    // The folder is taken by the input: the extracted one gets the first free name.
    EXPECT_EQ(done["paths"], Json::array({(t / "docs (2)").string()}));
    EXPECT_EQ(done["bytes"], 1500);
    EXPECT_EQ(done["files"], 2);
    EXPECT_EQ(done["sha256"], archive::sha256_file(zip).value());
    EXPECT_EQ(done["archiveBytes"], fs::file_size(zip));
    EXPECT_EQ(read_file(t / "docs (2)" / "b.txt"), std::string(500, 'b'));
}

TEST(OpenJob, Orx1ProgressFollowsTheArchiveBytesRead) {
    TempDir t;
    write_file(t / "a.txt", std::string(200000, 'z'));
    auto jobs = std::make_shared<commands::Jobs>();
    auto orx = protected_archive(jobs, t / "a.txt", archive::Format::Default);
    fs::create_directory(t / "out");
    JobRun run;
    ASSERT_TRUE(commands::start_open(jobs, open_request(orx, t / "out"), run.channel()));
    auto messages = run.finished();
    ASSERT_EQ(messages.back()["kind"], "done");
    EXPECT_EQ(messages.front()["total"], nullptr);
    EXPECT_EQ(messages.front()["filesDone"], nullptr);
    EXPECT_EQ(messages[messages.size() - 2]["fraction"], 1.0);
    EXPECT_EQ(messages.back()["paths"], Json::array({(t / "out" / "a.txt").string()}));
}

TEST(OpenJob, AFingerprintMismatchSendsFailedAloneAndWritesNothing) {
    TempDir t;
    write_file(t / "a.txt", "secret");
    auto jobs = std::make_shared<commands::Jobs>();
    auto zip = protected_archive(jobs, t / "a.txt", archive::Format::Compatible);
    JobRun run;
    auto started = commands::start_open(jobs, open_request(zip, t / "out", kPassphrase, std::string(64, 'a')), run.channel());
    ASSERT_TRUE(started.has_value());
    auto messages = run.finished();
    ASSERT_EQ(kinds(messages), std::vector<std::string>{"failed"});
    EXPECT_EQ(messages[0]["failure"]["kind"], "wrongFile");
    EXPECT_FALSE(fs::exists(t / "out"));
    EXPECT_TRUE(jobs->is_idle());
    EXPECT_FALSE(jobs->cancel(started->job));
}

// Extracting into a new folder that fails leaves none of the folders made for it.
TEST(OpenJob, AFailedExtractionIntoANewFolderLeavesNoFolderBehind) {
    TempDir t;
    write_file(t / "in" / "a.txt", "secret");
    auto jobs = std::make_shared<commands::Jobs>();
    for (auto format : {archive::Format::Default, archive::Format::Compatible}) {
        auto made = protected_archive(jobs, t / "in", format);
        const auto before = orx_test::list_names(t.path().string());
        JobRun run;
        ASSERT_TRUE(commands::start_open(jobs, open_request(made, t / "new" / "folder", "not the passphrase"),
                                         run.channel()));
        auto messages = run.finished();
        ASSERT_EQ(messages.back()["kind"], "failed");
        EXPECT_EQ(messages.back()["failure"]["kind"], "wrongPassphrase");
        EXPECT_EQ(orx_test::list_names(t.path().string()), before);
    }
}

TEST(OpenJob, AFileSwappedInAfterTheFingerprintCheckIsNeverExtracted) {
    TempDir t;
    write_file(t / "sent" / "a.txt", "what was sent");
    write_file(t / "other" / "a.txt", "what an attacker put there");
    auto jobs = std::make_shared<commands::Jobs>();
    auto sent = protected_archive(jobs, t / "sent" / "a.txt", archive::Format::Compatible);
    auto other = protected_archive(jobs, t / "other" / "a.txt", archive::Format::Compatible);
    auto fingerprint = archive::sha256_file(sent).value();
    commands::test_seam::after_fingerprint_check = [&](const fs::path& archive) { fs::rename(other, archive); };
    JobRun run;
    auto started = commands::start_open(jobs, open_request(sent, t / "out", kPassphrase, fingerprint), run.channel());
    ASSERT_TRUE(started.has_value());
    auto messages = run.finished();
    commands::test_seam::after_fingerprint_check = nullptr;
    ASSERT_EQ(messages.back()["kind"], "done");
    EXPECT_EQ(read_file(t / "out" / "a.txt"), "what was sent");
    EXPECT_EQ(messages.back()["sha256"], fingerprint);
}

TEST(Jobs, ACancelledJobEndsWithFailedAndLeavesNothingBehind) {
    TempDir t;
    write_file(t / "big.bin", std::string(8 << 20, 'q'));
    auto jobs = std::make_shared<commands::Jobs>();
    JobRun run;
    auto holding = std::make_shared<HoldingSink>(run.sink);
    auto started = commands::start_protect(jobs, protect_request({t / "big.bin"}, archive::Format::Default),
                                           shell::Channel(holding, 0, 1, "p"));
    ASSERT_TRUE(started.has_value());
    // Cancelled while it encrypts, held in its first progress message.
    const bool held = holding->wait_held();
    EXPECT_TRUE(held) << "the job reported no progress within 60 s";
    EXPECT_TRUE(jobs->cancel(started->job));
    holding->release();
    auto messages = run.finished();
    ASSERT_GE(messages.size(), 2u);
    EXPECT_EQ(messages.front()["bytes"], 0);
    // No final progress message: whatever came between fell short of the whole.
    for (std::size_t i = 1; i + 1 < messages.size(); ++i) EXPECT_LT(messages[i]["bytes"], 8 << 20);
    EXPECT_EQ(messages.back().dump(),
              R"({"kind":"failed","failure":{"kind":"cancelled","message":"Cancelled. Nothing was written."}})");
    EXPECT_EQ(orx_test::list_names(t.path().string()), std::vector<std::string>{"big.bin"});
    EXPECT_TRUE(jobs->is_idle());
    EXPECT_FALSE(jobs->cancel(started->job));
}

// A protect job cancelled while it plans its inputs ends within the one folder listing
// under way: the plan is cut short and the operation fails as cancelled at once, leaving
// nothing. Judged by the folders listed and the entries measured after the cancel.
TEST(Jobs, ACancelWhileTheInputsArePlannedStopsWithinOneListing) {
#ifndef BREVANE_TEST_HOOKS
    GTEST_SKIP() << "needs the seams of a test build (BREVANE_TEST_HOOKS)";
#else
    TempDir t;
    orx_test::make_wide_tree((t / "tree").string(), 30);
    auto jobs = std::make_shared<commands::Jobs>();
    JobRun run;
    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool cancelled = false;
    // The job is held as its plan is about to list the tenth folder, until it is cancelled.
    orx_test::WalkProbe probe(10, [&] {
        std::unique_lock guard(lock);
        held = true;
        changed.notify_all();
        changed.wait(guard, [&] { return cancelled; });
    });
    auto started = commands::start_protect(jobs, protect_request({t / "tree"}, archive::Format::Default), run.channel());
    ASSERT_TRUE(started.has_value());
    {
        std::unique_lock guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, brevane_test::kHangGuard, [&] { return held; }))
            << "the job listed only " << probe.listings() << " folders";
        EXPECT_TRUE(jobs->cancel(started->job));
        cancelled = true;
        changed.notify_all();
    }
    auto messages = run.finished();
    EXPECT_LE(probe.listed_after(), 1) << "folders listed once the job was cancelled";
    EXPECT_EQ(probe.measured_after(), 0) << "entries measured once the job was cancelled";
    EXPECT_EQ(kinds(messages), (std::vector<std::string>{"progress", "failed"}));
    EXPECT_EQ(messages.back().dump(),
              R"({"kind":"failed","failure":{"kind":"cancelled","message":"Cancelled. Nothing was written."}})");
    EXPECT_EQ(orx_test::list_names(t.path().string()), std::vector<std::string>{"tree"});
    EXPECT_TRUE(jobs->is_idle());
#endif
}

// An extraction is cancelled while it derives its keys, at the highest cost a header may ask
// for: the job ends at once, not after the tens of seconds the derivation would take, and
// the staging folder made before it goes. "At once" is counted in blocks: each of the
// sixteen lanes fills at most the 256 blocks a cancel may let through.
TEST(Jobs, ACancelStopsAnExtractionInItsKeyDerivation) {
    TempDir t;
    write_file(t / "a.txt", "secret");
    auto jobs = std::make_shared<commands::Jobs>();
    auto orx = protected_archive(jobs, t / "a.txt", archive::Format::Default);
    orx_test::ask_costliest_derivation(orx.string());
    fs::create_directory(t / "out");
    JobRun run;
    const std::uint64_t start = orx_test::blocks_filled();
    auto started = commands::start_open(jobs, open_request(orx, t / "out"), run.channel());
    ASSERT_TRUE(started.has_value());
    // The derivation is under way once it has filled a quarter of its memory.
    while (orx_test::blocks_filled() - start < 256 * 1024 && !jobs->is_idle())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(jobs->cancel(started->job)) << "the job ended before its derivation was under way";
    const std::uint64_t at_cancel = orx_test::blocks_filled() - start;
    auto messages = run.finished();
    const std::uint64_t filled = orx_test::blocks_filled() - start;
    EXPECT_LE(filled - at_cancel, 16 * orx_test::kBlocksPerLaneAfterCancel) << "blocks filled after the cancel";
    EXPECT_LT(filled, (std::uint64_t{64} << 20) / 8) << "of the 64 Mi blocks the derivation would fill";
    EXPECT_EQ(messages.back().dump(),
              R"({"kind":"failed","failure":{"kind":"cancelled","message":"Cancelled. Nothing was written."}})");
    EXPECT_EQ(orx_test::list_names((t / "out").string()), std::vector<std::string>{});
    EXPECT_TRUE(jobs->is_idle());
}

namespace {
// What was tried on a channel whose page has gone, kept beyond the channel itself.
struct Tries {
    std::mutex lock;
    std::vector<std::string> kinds;
    std::promise<void> let_go;  // kept when the job has let go of its channel, after its last try
};

// A page that has gone: every message fails. Owned by the job's channel alone.
class GoneSink final : public shell::ChannelSink {
public:
    explicit GoneSink(std::shared_ptr<Tries> tries) : tries_(std::move(tries)) {}
    ~GoneSink() override { tries_->let_go.set_value(); }
    void deliver(std::uint64_t, std::uint64_t, std::string, std::string text) override {
        {
            std::lock_guard guard(tries_->lock);
            tries_->kinds.push_back(Json::parse(text)["kind"]);
        }
        throw std::runtime_error("the page has gone");
    }

private:
    std::shared_ptr<Tries> tries_;
};
}  // namespace

TEST(Jobs, AJobWhoseChannelIsGoneStillWritesItsResult) {
    TempDir t;
    write_file(t / "a.txt", "x");
    auto jobs = std::make_shared<commands::Jobs>();
    auto tries = std::make_shared<Tries>();
    auto let_go = tries->let_go.get_future();
    auto started = commands::start_protect(jobs, protect_request({t / "a.txt"}, archive::Format::Compatible),
                                           shell::Channel(std::make_shared<GoneSink>(tries), 0, 1, "p"));
    ASSERT_TRUE(started.has_value());
    // Only a guard against a job that never ends.
    ASSERT_EQ(let_go.wait_for(brevane_test::kHangGuard), std::future_status::ready) << "the job is still running";
    // The first progress, the final one and done were each tried.
    std::lock_guard guard(tries->lock);
    ASSERT_GE(tries->kinds.size(), 3u);
    EXPECT_EQ(tries->kinds.front(), "progress");
    EXPECT_EQ(tries->kinds[tries->kinds.size() - 2], "progress");
    EXPECT_EQ(tries->kinds.back(), "done");
    EXPECT_EQ(read_file(t / "a.txt"), "x");
    EXPECT_TRUE(fs::exists(t / "a.zip"));
}
