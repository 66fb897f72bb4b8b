// The pushed context is read on every tool request through one statement kept
// prepared; these are the ways a kept statement goes wrong: a stale or
// half-read row, a read transaction left open, a schema it no longer fits,
// and a connection it keeps from closing.
#include "store/DatabaseManagerTest.h"

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include <fmt/format.h>

namespace qm::test {
namespace {

using Row = DatabaseManager::Row;

Row contextRow(const std::string& project, const std::string& topic)
{
    return {{"project", project},
            {"topic", topic},
            {"related_notes", ""},
            {"active_decision", ""},
            {"metadata", ""}};
}

// Descriptors of this process open on `file`.
int descriptorsOpenOn(const std::filesystem::path& file)
{
    int open = 0;
    std::error_code error;
    const auto target = std::filesystem::canonical(file, error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code unreadable;
        if (std::filesystem::read_symlink(entry.path(), unreadable) == target) {
            ++open;
        }
    }
    return open;
}

class DatabaseManagerContextReadTest : public DatabaseManagerTest {
protected:
    bool push(const std::string& project, const std::string& topic)
    {
        return db->updateMCPContext(project, topic, std::nullopt, std::nullopt, std::nullopt);
    }
};

TEST_F(DatabaseManagerContextReadTest, EachReadSeesTheLatestWriteOfAnyConnection)
{
    ASSERT_TRUE(push("Atlas", "storage"));
    EXPECT_EQ(db->fetchMCPContext(), contextRow("Atlas", "storage"));

    // A second connection, as another process on the same file: it can write
    // only if the read before left no transaction open.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(databaseFile().c_str(), &other), SQLITE_OK);
    EXPECT_EQ(
        sqlite3_exec(other, "UPDATE mcp_context SET topic = 'sync' WHERE id = 1;", nullptr, nullptr, nullptr),
        SQLITE_OK)
        << sqlite3_errmsg(other);
    sqlite3_close(other);
    EXPECT_EQ(db->fetchMCPContext(), contextRow("Atlas", "sync"));

    ASSERT_TRUE(push("Borealis", "release"));
    EXPECT_EQ(db->fetchMCPContext(), contextRow("Borealis", "release"));
    ASSERT_TRUE(db->executeNonQuery("DELETE FROM mcp_context;"));
    EXPECT_EQ(db->fetchMCPContext(), std::nullopt);
}

TEST_F(DatabaseManagerContextReadTest, ATableMadeAnewIsReadByItsColumnNames)
{
    ASSERT_TRUE(push("Atlas", "storage"));
    ASSERT_EQ(db->fetchMCPContext(), contextRow("Atlas", "storage"));

    ASSERT_TRUE(db->executeNonQuery("DROP TABLE mcp_context;"));
    EXPECT_EQ(db->fetchMCPContext(), std::nullopt);

    // The same columns in another order: a statement still bound to the old
    // table would read the values into the wrong names.
    ASSERT_TRUE(db->executeNonQuery("CREATE TABLE mcp_context (metadata TEXT, topic TEXT, id INTEGER "
                                    "PRIMARY KEY, active_decision TEXT, project TEXT, related_notes TEXT, "
                                    "timestamp REAL NOT NULL);"));
    ASSERT_TRUE(push("Cobalt", "graph"));
    EXPECT_EQ(db->fetchMCPContext(), contextRow("Cobalt", "graph"));
}

TEST_F(DatabaseManagerContextReadTest, TheConnectionClosesAndTheNextStartReadsTheSameRow)
{
    ASSERT_TRUE(push("Atlas", "storage"));
    ASSERT_EQ(db->fetchMCPContext(), contextRow("Atlas", "storage"));
    ASSERT_GE(descriptorsOpenOn(databaseFile()), 1);

    db.reset();
    EXPECT_EQ(descriptorsOpenOn(databaseFile()), 0) << "a statement kept the connection open";

    db = open();
    EXPECT_EQ(db->fetchMCPContext(), contextRow("Atlas", "storage"));
    ASSERT_TRUE(push("Delta", "after restart"));
    EXPECT_EQ(db->fetchMCPContext(), contextRow("Delta", "after restart"));
}

TEST_F(DatabaseManagerContextReadTest, ReadsInterleavedWithWritesFromManyThreadsGetWholeRows)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    // Commits without waiting for the disk: the test is about the order of calls.
    ASSERT_TRUE(db->executeNonQuery("PRAGMA synchronous = OFF;"));
    std::atomic<int> torn{0};
    std::atomic<int> missing{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                const std::string mark = fmt::format("{}-{}", t, round);
                push("project " + mark, "topic " + mark);
                const auto row = db->fetchMCPContext();
                if (!row) {
                    ++missing;
                    continue;
                }
                // Both columns come from one write, whoever's it was.
                if (row->at("project").substr(8) != row->at("topic").substr(6)) {
                    ++torn;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(missing.load(), 0);
}

}  // namespace
}  // namespace qm::test
