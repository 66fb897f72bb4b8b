/*
 * Counts a batch of phrases on the caller's thread and on helper threads, each with its own
 * read-only connection and its own prepared instances statement. count() publishes the batch under
 * the mutex. The caller and every helper then take the next index from next_, count that phrase
 * outside the lock, and store the result at the same index, so the results keep the phrases'
 * order. The caller returns only once done_ reaches the batch's size. The destructor stops the
 * helpers before their statements and connections go.
 */
#include "knowledge/PhraseCounters.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "base/SqliteStatement.h"
#include "knowledge/Fts5Api.h"
#include "platform/runtime/ThreadName.h"

namespace qm {

std::string PhraseCounters::instancesSql()
{
    // Column 1 is the registered function's result for each row the phrase matches; countPerNote
    // binds the phrase to the one parameter.
    return fmt::format("SELECT rowid, {}(knowledge_fts) FROM knowledge_fts WHERE knowledge_fts MATCH ?;",
                       instancesFunctionName);
}

unsigned PhraseCounters::helperCount()
{
    const unsigned cores = std::thread::hardware_concurrency();
    // Half the cores, capped at three: 8 cores give 3 helpers, 4 give 2, and a single core (or an
    // unknown count, 0) gives none.
    return std::min(cores / 2, 3u);
}

PhraseCounters::PhraseCounters(const char* file, unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        auto helper = std::make_unique<Helper>();
        fts5_api* api = nullptr;
        if (sqlite3_open_v2(file, &helper->db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
                SQLITE_OK ||
            (api = fts5ApiOf(helper->db)) == nullptr ||
            api->xCreateFunction(api, instancesFunctionName, &helper->totals, bm25::countInstances,
                                 nullptr) != SQLITE_OK) {
            sqlite3_close_v2(helper->db);
            // A failed connection ends the loop, so later helpers are not tried and fewer than
            // `count` may exist.
            break;
        }
        sqlite3_busy_timeout(helper->db, 5000);
        helper->statement = std::make_unique<SqliteStatement>(helper->db, instancesSql());
        if (!*helper->statement) {
            helper->statement.reset();
            sqlite3_close_v2(helper->db);
            break;
        }
        helpers_.push_back(std::move(helper));
    }
    // Threads start only after every connection is open, so no helper runs while helpers_ is still
    // growing.
    for (auto& helper : helpers_) {
        helper->thread = std::thread([this, &helper = *helper] {
            ThreadName::setCurrent("com.quillmarker.app.phrase-counter");
            work(helper);
        });
    }
}

PhraseCounters::~PhraseCounters()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& helper : helpers_) {
        // Joined before its statement and connection are closed, as the thread may still be
        // stepping them.
        helper->thread.join();
        helper->statement.reset();
        sqlite3_close_v2(helper->db);
    }
}

std::vector<std::optional<PhraseCounters::Counted>>
PhraseCounters::count(const std::vector<std::string>& phrases, std::size_t notes, SqliteStatement& own)
{
    {
        std::lock_guard lock(mutex_);
        // Points at the caller's vector, which outlives the batch only because count() waits for
        // every phrase before clearing it.
        batch_ = &phrases;
        batchNotes_ = notes;
        next_ = 0;
        done_ = 0;
        results_.assign(phrases.size(), std::nullopt);
    }
    changed_.notify_all();
    std::unique_lock lock(mutex_);
    // The caller takes phrases too, so a batch completes even with no helper awake.
    while (next_ < phrases.size()) {
        const auto i = next_++;
        lock.unlock();
        auto counted = countPerNote(own, phrases[i], notes);
        lock.lock();
        results_[i] = std::move(counted);
        ++done_;
    }
    changed_.wait(lock, [&] { return done_ == phrases.size(); });
    batch_ = nullptr;
    return std::move(results_);
}

void PhraseCounters::work(Helper& helper)
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopping_ || (batch_ != nullptr && next_ < batch_->size()); });
        if (stopping_) {
            return;
        }
        const auto i = next_++;
        const auto& phrase = (*batch_)[i];
        const auto notes = batchNotes_;
        lock.unlock();
        auto counted = countPerNote(*helper.statement, phrase, notes);
        lock.lock();
        results_[i] = std::move(counted);
        // Only the last finished phrase wakes the caller; the caller may have finished its own and
        // be waiting.
        if (++done_ == batch_->size()) {
            changed_.notify_all();
        }
    }
}

std::optional<PhraseCounters::Counted>
PhraseCounters::countPerNote(SqliteStatement& statement, const std::string& phrase, std::size_t notes)
{
    Counted counted;
    // One slot per rowid: with notes = 100, rowid 99 is the last slot and rowid 100 makes the
    // whole phrase absent.
    counted.counts.assign(notes, 0);
    statement.bindText(1, phrase);
    auto step = statement.step();
    bool held = true;
    // The first row that cannot be held ends the loop, and the result is then absent.
    for (; held && step == SqliteStatement::Step::row; step = statement.step()) {
        const auto rowid = statement.columnInt(0);
        const auto count = statement.columnInt(1);
        held = rowid >= 0 && static_cast<std::size_t>(rowid) < notes && count > 0 &&
               count <= std::numeric_limits<std::uint16_t>::max();
        if (held) {
            counted.counts[static_cast<std::size_t>(rowid)] = static_cast<std::uint16_t>(count);
            ++counted.notes;
        }
    }
    held = held && step == SqliteStatement::Step::done;
    // Reset so the same statement can count the next phrase.
    statement.reset();
    return held ? std::optional<Counted>(std::move(counted)) : std::nullopt;
}

}  // namespace qm
