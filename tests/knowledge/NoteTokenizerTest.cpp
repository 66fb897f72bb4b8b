#include <condition_variable>
#include <mutex>

#include <sqlite3.h>

#include <gmock/gmock.h>

#include "knowledge/Fts5Api.h"
#include "knowledge/NoteFolderReader.h"
#include "knowledge/NoteTokenizer.h"
#include "support/ThreadsNamed.h"

namespace qm::test {
namespace {

// A "porter" tokenizer that counts the instances made and ended after the
// connection was closed, and holds every instance but the first at its
// making until let go.
struct GatedTokenizers {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool closed = false;
    int made = 0;
    int usedAfterClose = 0;

    static int create(void* context, const char**, int, Fts5Tokenizer** instance)
    {
        auto& self = *static_cast<GatedTokenizers*>(context);
        std::unique_lock lock(self.mutex);
        if (self.made++ > 0) {
            self.changed.wait(lock, [&] { return self.open; });
        }
        self.usedAfterClose += self.closed ? 1 : 0;
        *instance = reinterpret_cast<Fts5Tokenizer*>(&self);
        return SQLITE_OK;
    }
    static void destroy(Fts5Tokenizer* instance)
    {
        auto& self = *reinterpret_cast<GatedTokenizers*>(instance);
        std::lock_guard lock(self.mutex);
        self.usedAfterClose += self.closed ? 1 : 0;
    }
    static int tokenize(Fts5Tokenizer*, void*, int, const char*, int,
                        int (*)(void*, int, const char*, int, int, int))
    {
        return SQLITE_OK;
    }
};

// A rebuild closes its connection once the last note is in. The workers make
// and end their tokenizers through that connection's FTS5, and with no notes
// the end comes while some of them are still starting: once stopped, none
// may touch the connection again.
TEST(NoteTokenizerTest, NoWorkerUsesTheConnectionOnceStopped)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    fts5_api* api = fts5ApiOf(db);
    ASSERT_NE(api, nullptr);
    GatedTokenizers tokenizers;
    fts5_tokenizer gated{GatedTokenizers::create, GatedTokenizers::destroy, GatedTokenizers::tokenize};
    ASSERT_EQ(api->xCreateTokenizer(api, "porter", &tokenizers, &gated, nullptr), SQLITE_OK);
    NoteFolderReader reader({}, 1024);
    {
        NoteTokenizer tokenizer(db, reader, 4);
        // The three held at their making are still there; the first may be done.
        EXPECT_TRUE(waitForThreadsNamed("note-tokenizer", 3));
        EXPECT_EQ(tokenizer.next(), nullptr);
        {
            std::lock_guard lock(tokenizers.mutex);
            tokenizers.open = true;
        }
        tokenizers.changed.notify_all();
        tokenizer.stop();
        {
            std::lock_guard lock(tokenizers.mutex);
            tokenizers.closed = true;
        }
        sqlite3_close_v2(db);
    }
    EXPECT_EQ(tokenizers.made, 4);
    EXPECT_EQ(tokenizers.usedAfterClose, 0);
}

}  // namespace
}  // namespace qm::test
