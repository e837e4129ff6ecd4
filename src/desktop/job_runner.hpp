// Encrypt and extract jobs: the commands that start them and the threads that run them.
//
// A start command checks its request on the calling thread, registers the job, starts
// one thread for it and answers at once; everything later reaches the page as job
// messages on the channel the page gave. A job's messages, in order: progress at 0
// bytes, throttled progress, then on success a final progress and done, on failure or
// cancellation failed. An expected fingerprint that does not match sends failed alone.
// A job leaves the registry as soon as its operation returns, before its last message.
// Job threads are never joined; nothing but the registry is shared between jobs.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>

#include "archive/failure.hpp"
#include "desktop/jobs.hpp"
#include "desktop/progress.hpp"
#include "desktop/requests.hpp"
#include "desktop/shell/bridge.hpp"
#include "orx_archive_crypto/control.hpp"

namespace brevane_lib::commands {

std::expected<ProtectStarted, archive::Failure> start_protect(const std::shared_ptr<Jobs>& jobs, ProtectRequest request,
                                                              shell::Channel on_event);
std::expected<OpenStarted, archive::Failure> start_open(const std::shared_ptr<Jobs>& jobs, OpenRequest request,
                                                        shell::Channel on_event);

using SendEvent = std::function<void(const JobEvent&)>;

// Runs one operation with progress: the tracker's message for 0 bytes first, throttled
// messages while it runs, and on success only the message for its final byte count.
template <class T>
archive::Outcome<T> run_with_progress(const CancelFlag& flag, const Tracker& tracker, const SendEvent& send,
                                      const std::function<archive::Outcome<T>(orx_archive_crypto::Control&)>& operation) {
    send(tracker.event(0));
    Throttle throttle;
    orx_archive_crypto::Control control;
    control.progress = [&](std::uint64_t bytes) {
        if (throttle.pass()) send(tracker.event(bytes));
    };
    control.cancel = flag.get();
    archive::Outcome<T> result = operation(control);
    if (result) send(tracker.event(control.done));
    return result;
}

namespace test_seam {
// Called by an extraction job with the archive's path right after its fingerprint was
// found to match (tests replace the file there). Empty outside tests.
inline std::function<void(const std::filesystem::path&)> after_fingerprint_check;
}  // namespace test_seam

}  // namespace brevane_lib::commands
