#include "hit_list/hit_order.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <random>
#include <thread>

namespace brindle {
namespace {

// Every new thread asks for a stack larger than the address space, so that none can start.
class NoThreadStarts {
public:
    NoThreadStarts() {
        pthread_getattr_default_np(&saved_);
        pthread_attr_t huge;
        pthread_attr_init(&huge);
        pthread_attr_setstacksize(&huge, std::size_t(1) << 47);
        ok_ = pthread_setattr_default_np(&huge) == 0;
        pthread_attr_destroy(&huge);
    }
    ~NoThreadStarts() {
        pthread_setattr_default_np(&saved_);
        pthread_attr_destroy(&saved_);
    }
    bool ok() const { return ok_; }

private:
    pthread_attr_t saved_;
    bool ok_ = false;
};

// A sort large enough for several threads, when the system gives it none: this thread sorts
// it all, stably, and every part of a forParts is run once.
TEST(HitOrder, WithoutThreadsTheCallingThreadDoesTheWork) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: no threads";
    std::vector<hit_order::Key> keys;
    std::mt19937 random(7);
    const std::uint32_t n = 8 * 16384;
    for (std::uint32_t i = 0; i < n; ++i) keys.push_back(hit_order::valueKey(random() % 1000, i));
    std::vector<hit_order::Key> expected = keys;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.high > b.high; });
    std::vector<int> runs(n);

    const NoThreadStarts noThreads;
    ASSERT_TRUE(noThreads.ok());
    ASSERT_THROW(std::thread([] {}).join(), std::system_error) << "a thread still starts";
    hit_order::sortKeys(keys, true, nullptr);
    hit_order::forParts(n, [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) ++runs[i];
    });

    ASSERT_EQ(keys.size(), expected.size());
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(keys[i].pos, expected[i].pos) << i;
    EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), std::ptrdiff_t(n));
}

}  // namespace
}  // namespace brindle
