// Work on several threads handed back in order, within a budget of held bytes that one
// OrderedJobs keeps or several share.
#include "host/encode/ordered_jobs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

namespace hosttest {
namespace {

using pcxhost::HeldBytes;
using pcxhost::OrderedJobs;

// Gives `count` jobs of `bytes` each to `jobs`, each job's work the bytes of its number, and
// answers the numbers in the order they were delivered.
std::vector<int> RunJobs(OrderedJobs& jobs, int count, std::size_t bytes) {
    std::vector<int> delivered;
    for (int i = 0; i < count; ++i)
        jobs.Submit([i] { return std::vector<uint8_t>(3, uint8_t(i)); },
                    [&delivered](std::vector<uint8_t>& result) {
                        delivered.push_back(result.size() == 3 ? result[0] : -1);
                    },
                    bytes);
    jobs.Finish();
    return delivered;
}

std::vector<int> Numbers(int count) {
    std::vector<int> numbers;
    for (int i = 0; i < count; ++i) numbers.push_back(i);
    return numbers;
}

TEST(OrderedJobs, JobsAreDeliveredInTheirOrderWhateverTheThreadsAndTheBudget) {
    for (unsigned threads : {1u, 2u, 7u})
        for (std::size_t budget : {std::size_t{0}, std::size_t{10}, std::size_t{1} << 20}) {
            OrderedJobs jobs(threads, budget);
            EXPECT_EQ(RunJobs(jobs, 50, 4), Numbers(50)) << threads << " threads, " << budget;
        }
}

// Several writers at once, sharing a budget that no single job fits: each still goes on, one
// job at a time, and none waits for another (nor is left waiting when another fails).
TEST(OrderedJobs, WritersSharingABudgetSmallerThanOneJobAllFinish) {
    HeldBytes shared(100);
    {
        OrderedJobs failing(3, shared);
        EXPECT_THROW(
            {
                failing.Submit([]() -> std::vector<uint8_t> { throw std::runtime_error("no"); },
                               [](std::vector<uint8_t>&) {}, 60);
                failing.Submit([] { return std::vector<uint8_t>(); }, [](std::vector<uint8_t>&) {},
                               30);
                failing.Submit([] { return std::vector<uint8_t>(); }, [](std::vector<uint8_t>&) {},
                               30);
                failing.Finish();
            },
            std::runtime_error);
    }
    EXPECT_EQ(shared.held(), 0u);  // what the failed writer held went back
    std::vector<std::vector<int>> delivered(6);
    {
        std::vector<std::jthread> writers;
        for (std::size_t w = 0; w < delivered.size(); ++w)
            writers.emplace_back([&, w] {
                OrderedJobs jobs(2, shared);
                delivered[w] = RunJobs(jobs, 40, w % 2 ? 1000 : 30);
            });
    }
    for (const std::vector<int>& one : delivered) EXPECT_EQ(one, Numbers(40));
    EXPECT_EQ(shared.held(), 0u);
}

}  // namespace
}  // namespace hosttest
