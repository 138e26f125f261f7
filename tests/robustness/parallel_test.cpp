// No state between documents: every fixture read in many threads at once
// (one environment and stream each, different orders) gives exactly the
// records it gives when read alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "support/harness.h"
#include "support/robustness_drive.h"
#include "support/robustness_fixtures.h"

namespace {

// Reads a document to the end with its own environment and stream and returns the digest of that
// read. A failed read returns its reason behind "problem: ", the prefix the test below looks for.
std::string digestOf(const std::string &bytes) {
    zqhost::Environment env;
    zqhost::MemoryStream stream(bytes);
    zqrobust::DriveOptions options;
    options.keepDigest = true;
    const zqrobust::DriveResult result = zqrobust::driveDocument(env, stream, options);
    return result.problem.empty() ? result.digest : "problem: " + result.problem;
}

TEST(Parallel, ThreadsGiveTheRecordsOfOneByOne) {
    std::vector<std::string> names = zqrobust::fixtureNames();
    ASSERT_FALSE(names.empty());
    // Filled before the first thread starts; the workers then only read these strings.
    std::vector<std::string> documents;
    std::vector<std::string> alone;
    for (const std::string &name : names) {
        documents.push_back(zqtest::fixture(name));
        alone.push_back(digestOf(documents.back()));
    }

    const size_t threads = 8;
    const size_t rounds = 3;
    // One row per thread and one slot per document, sized in advance, so no two threads write the
    // same string and no lock is needed.
    std::vector<std::vector<std::string>> seen(threads, std::vector<std::string>(documents.size()));
    std::vector<std::thread> workers;
    for (size_t t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop changes it while the worker
        // runs.
        workers.emplace_back([&, t] {
            for (size_t round = 0; round < rounds; ++round)
                for (size_t k = 0; k < documents.size(); ++k) {
                    // Each thread starts elsewhere in the list.
                    const size_t i = (k + t * 5 + round) % documents.size();
                    const std::string digest = digestOf(documents[i]);
                    // The first round stores the digest, later rounds must repeat it. A mismatch
                    // leaves a text that cannot match the lone read.
                    if (round == 0 || seen[t][i] == digest)
                        seen[t][i] = digest;
                    else
                        seen[t][i] = "differs between rounds";
                }
        });
    }
    for (std::thread &worker : workers) worker.join();

    for (size_t i = 0; i < documents.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Without this check, a fixture failing the same way everywhere would pass as equal.
        EXPECT_EQ(alone[i].rfind("problem: ", 0), std::string::npos) << alone[i];
        for (size_t t = 0; t < threads; ++t) EXPECT_EQ(seen[t][i], alone[i]) << "thread " << t;
    }
}

}  // namespace
