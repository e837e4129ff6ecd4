// Test doubles for the bridge: a reply and a channel sink that record what they get.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/shell/bridge.hpp"
#include "support/hang_guard.hpp"

namespace brevane_test {

class RecordingReply final : public brevane_lib::shell::Reply {
public:
    void send(std::string envelope) override {
        std::lock_guard guard(lock_);
        envelopes_.push_back(std::move(envelope));
        changed_.notify_all();
    }
    // Waits (for work on another thread) until an envelope arrived; "" when the hang guard
    // ran out, which fails the test.
    std::string wait() {
        std::unique_lock guard(lock_);
        if (!changed_.wait_for(guard, brevane_test::kHangGuard, [this] { return !envelopes_.empty(); }))
            ADD_FAILURE() << "no answer within " << brevane_test::kHangGuard.count() << " s";
        return envelopes_.empty() ? std::string() : envelopes_.front();
    }
    std::vector<std::string> all() {
        std::lock_guard guard(lock_);
        return envelopes_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> envelopes_;
};

class RecordingSink final : public brevane_lib::shell::ChannelSink {
public:
    struct Message {
        std::uint64_t generation, id;
        std::string page, text;
    };
    void deliver(std::uint64_t generation, std::uint64_t id, std::string page, std::string text) override {
        std::lock_guard guard(lock_);
        messages_.push_back({generation, id, std::move(page), std::move(text)});
    }
    std::vector<Message> messages() {
        std::lock_guard guard(lock_);
        return messages_;
    }

private:
    std::mutex lock_;
    std::vector<Message> messages_;
};

}  // namespace brevane_test
