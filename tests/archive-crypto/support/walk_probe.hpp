// For tests of how soon a walk over the inputs stops once it is cancelled: counts, through
// the walk's test seam (test builds only), the folders a walk lists and the entries it
// measures, and acts (sets a cancel flag, or holds the walk until the test has cancelled)
// as the walk is about to list a chosen folder. The work is counted, never the time.
#pragma once

#ifdef BREVANE_TEST_HOOKS

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "orx_archive_crypto/walk.hpp"

namespace orx_test {

class WalkProbe {
public:
    // `act` runs on the walking thread as the walk is about to list its `at`-th folder
    // (from 1), counting every walk made while the probe lives.
    WalkProbe(int at, std::function<void()> act) : at_(at), act_(std::move(act)) {
        orx_archive_crypto::walk::test_seam::walk_step = [this](const std::string&, bool listing) {
            if (!listing) {
                if (acted_.load()) measured_after_.fetch_add(1);
                return;
            }
            if (listings_.fetch_add(1) + 1 == at_) {
                act_();
                acted_.store(true);
            }
            if (acted_.load()) listed_after_.fetch_add(1);
        };
    }
    ~WalkProbe() { orx_archive_crypto::walk::test_seam::walk_step = nullptr; }
    WalkProbe(const WalkProbe&) = delete;
    WalkProbe& operator=(const WalkProbe&) = delete;

    bool acted() const { return acted_.load(); }
    int listings() const { return listings_.load(); }
    // Folders listed from the one at which `act` ran (it included); what a cancel may let
    // through is that one alone.
    int listed_after() const { return listed_after_.load(); }
    // Entries measured after `act` ran.
    int measured_after() const { return measured_after_.load(); }

private:
    const int at_;
    const std::function<void()> act_;
    std::atomic<int> listings_{0};
    std::atomic<bool> acted_{false};
    std::atomic<int> listed_after_{0};
    std::atomic<int> measured_after_{0};
};

// `folders` folders in `root` (made), each holding two small files: a walk of `root` lists
// 1 + `folders` folders.
inline void make_wide_tree(const std::string& root, int folders) {
    std::filesystem::create_directories(root);
    for (int i = 0; i < folders; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/d%02d", i);
        std::filesystem::create_directory(root + name);
        std::ofstream(root + name + "/a.txt") << std::string(100, 'a');
        std::ofstream(root + name + "/b.txt") << std::string(200, 'b');
    }
}

}  // namespace orx_test

#endif
