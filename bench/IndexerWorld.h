#pragma once

// The knowledge indexer over a vault as the program starts it, on the
// stand-in's clock and loop, run until it has settled.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "knowledge/SecondBrainIndexer.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "platform/storage/UserDefaults.h"

namespace qm::bench {

struct IndexerWorld {
    qm::SimClock clock;
    qm::SimMainLoop loop{clock};
    qm::UserDefaults defaults{""};
    std::unique_ptr<qm::SecondBrainIndexer> indexer;

    IndexerWorld(const std::filesystem::path& vault, const std::filesystem::path& support)
    {
        defaults.set(qm::SecondBrainIndexer::foldersKey,
                     qm::DefaultsValue(std::vector<std::string>{vault.string()}));
        indexer = std::make_unique<qm::SecondBrainIndexer>(support, defaults, loop, clock);
        loop.runUntil(
            [&] {
                indexer->getDatabaseQueue().sync([] {});
                return loop.pendingCount() == 0 && !indexer->isIndexing();
            },
            3600);
        indexer->getDatabaseQueue().sync([] {});
        loop.runUntilIdle();
    }
};

}  // namespace qm::bench
