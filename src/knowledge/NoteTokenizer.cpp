#include "knowledge/NoteTokenizer.h"

#include <sqlite3.h>

#include <cstring>

#include "knowledge/Fts5Api.h"
#include "platform/runtime/ThreadName.h"

namespace qm {

namespace {

// The tokenizer of the table's definition and the arguments it is given there.
constexpr const char* tokenizerName = "porter";
const char* tokenizerArguments[] = {"unicode61"};
// Notes tokenized ahead of the writer: enough to keep the workers busy while
// the writer files a long note, few enough to hold in memory (a note's
// tokens take about four times its text).
constexpr std::uint64_t notesAhead = 16;
// The prefix counts the workers hold at once, at most, together: past it a
// worker takes its long runs out for the writer to file. A rebuild's worth
// of them held to the end was most of its memory (a quarter of a gigabyte at
// 100,000 notes). The runs grow by doubling and are freed on the writer's
// thread, so each MiB here costs about two more of the workers' memory;
// filed more often, a common prefix has some more rows to read.
constexpr std::size_t heldPrefixBytes = 4u * 1024u * 1024u;
// The prefixes each worker holds a list for, at most, before it lets the
// rarest go. In text without spaces nearly every run of letters brings one
// of its own, each list a node of its own: at 64k each the workers held
// some tens of MiB of them and of the holes they left when thinned. A
// prefix first met shortly before a thinning may go with them for good
// (some hundredths of the kept ones at 100,000 notes); a search then reads
// it from the index itself, as it does the prefixes of few notes.
constexpr std::size_t heldPrefixes = 32768;
// A worker keeps the token buffers of the notes the writer is done with, for
// the notes it tokenizes next, unless they grew past this for a long note.
constexpr std::size_t reusedTokenBytes = 1024u * 1024u;
// As many as a worker has ahead of the writer at a time, about.
constexpr std::size_t reusedNotes = 4;

}  // namespace

// The index's own tokenizer, as FTS5 registered it, and the stand-in's
// instances of it.
struct NoteTokenizer::Interface {
    void* context = nullptr;
    fts5_tokenizer real{};

    struct StandIn {
        const NoteTokenizer* owner;
        const Interface* interface;
        Fts5Tokenizer* real;
    };

    static int create(void* context, const char** arguments, int count, Fts5Tokenizer** made)
    {
        auto* owner = static_cast<NoteTokenizer*>(context);
        const Interface& interface = *owner->interface_;
        Fts5Tokenizer* real = nullptr;
        const int rc = interface.real.xCreate(interface.context, arguments, count, &real);
        if (rc != SQLITE_OK) {
            return rc;
        }
        *made = reinterpret_cast<Fts5Tokenizer*>(new StandIn{owner, &interface, real});
        return SQLITE_OK;
    }

    static void destroy(Fts5Tokenizer* tokenizer)
    {
        auto* standIn = reinterpret_cast<StandIn*>(tokenizer);
        standIn->interface->real.xDelete(standIn->real);
        delete standIn;
    }

    static int tokenize(Fts5Tokenizer* tokenizer, void* context, int flags, const char* text, int length,
                        int (*token)(void*, int, const char*, int, int, int))
    {
        auto* standIn = reinterpret_cast<StandIn*>(tokenizer);
        const Tokens* tokens =
            flags == FTS5_TOKENIZE_DOCUMENT ? standIn->owner->tokensFor(text, length) : nullptr;
        if (tokens == nullptr) {
            return standIn->interface->real.xTokenize(standIn->real, context, flags, text, length, token);
        }
        for (const auto& t : tokens->list) {
            const int rc = token(context, t.flags, tokens->bytes.data() + t.offset, t.length, t.start, t.end);
            if (rc != SQLITE_OK) {
                return rc;
            }
        }
        return SQLITE_OK;
    }

    static int collect(void* context, int flags, const char* token, int length, int start, int end)
    {
        auto* tokens = static_cast<Tokens*>(context);
        tokens->list.push_back({static_cast<std::uint32_t>(tokens->bytes.size()), length, flags, start, end});
        tokens->bytes.append(token, static_cast<std::size_t>(length));
        return SQLITE_OK;
    }
};

NoteTokenizer::NoteTokenizer(sqlite3* db, NoteFolderReader& reader, unsigned workers)
    : reader_(reader), db_(db)
{
    fts5_api* api = fts5ApiOf(db);
    auto interface = std::make_unique<Interface>();
    if (api == nullptr || workers == 0 ||
        api->xFindTokenizer(api, tokenizerName, &interface->context, &interface->real) != SQLITE_OK) {
        return;
    }
    interface_ = std::move(interface);
    fts5_tokenizer standIn{Interface::create, Interface::destroy, Interface::tokenize};
    // The newest registration of a name is the one FTS5 finds.
    if (api->xCreateTokenizer(api, tokenizerName, this, &standIn, nullptr) != SQLITE_OK) {
        interface_.reset();
        return;
    }
    prefixes_.assign(workers, NotePrefixes::Lists(heldPrefixes));
    for (unsigned i = 0; i < workers; ++i) {
        workers_.emplace_back([this, i] {
            ThreadName::setCurrent("com.quillmarker.app.note-tokenizer");
            work(prefixes_[i]);
        });
    }
}

NoteTokenizer::~NoteTokenizer()
{
    stop();
}

void NoteTokenizer::stop()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        }
    }
}

void NoteTokenizer::work(NotePrefixes::Lists& prefixes)
{
    NotePrefixes::Counter counter;
    NotePrefixes::NoteCounts counts;
    // The other columns' tokens, for their prefixes.
    Tokens others;
    // Buffers of notes written, emptied, for the next notes' tokens: a note's
    // tokens take about five times its text, and allocating them for every
    // note, between the prefix lists that stay, left the workers' memory in
    // pieces the allocator could not give back or reuse whole.
    std::vector<Tokens> reusable;
    Fts5Tokenizer* tokenizer = nullptr;
    const bool made =
        interface_->real.xCreate(interface_->context, tokenizerArguments, 1, &tokenizer) == SQLITE_OK;
    for (;;) {
        std::optional<IndexedNote> note;
        std::uint64_t sequence = 0;
        // Freed here, after the lock is let go.
        std::vector<Tokenized> spent;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock,
                          [&] { return stopping_ || readerFinished_ || taken_ < handed_ + notesAhead; });
            spent.swap(spent_);
            if (stopping_ || readerFinished_) {
                break;
            }
            // The reader hands notes to one caller at a time, in its order.
            note = reader_.next();
            sequence = taken_++;
            if (!note) {
                readerFinished_ = true;
                done_.emplace(sequence, std::nullopt);
                changed_.notify_all();
                break;
            }
        }
        for (auto& one : spent) {
            if (reusable.size() < reusedNotes &&
                one.tokens.list.capacity() * sizeof(Token) + one.tokens.bytes.capacity() <=
                    reusedTokenBytes) {
                reusable.push_back(std::move(one.tokens));
            }
        }
        Tokenized tokenized{std::move(*note), {}, false};
        if (!reusable.empty()) {
            tokenized.tokens = std::move(reusable.back());
            reusable.pop_back();
            tokenized.tokens.list.clear();
            tokenized.tokens.bytes.clear();
        }
        const auto tokenize = [&](const std::string& text, Tokens& tokens) {
            return made &&
                   interface_->real.xTokenize(tokenizer, &tokens, FTS5_TOKENIZE_DOCUMENT, text.data(),
                                              static_cast<int>(text.size()), Interface::collect) == SQLITE_OK;
        };
        tokenized.tokens.list.reserve(tokenized.note.content.size() / 5);
        tokenized.tokens.bytes.reserve(tokenized.note.content.size());
        tokenized.complete = tokenize(tokenized.note.content, tokenized.tokens);
        others.list.clear();
        others.bytes.clear();
        bool counted = tokenized.complete;
        for (const auto* text : {&tokenized.note.title, &tokenized.note.path, &tokenized.note.source}) {
            counted = counted && tokenize(*text, others);
        }
        if (counted) {
            for (const auto* tokens : {&tokenized.tokens, &others}) {
                for (const auto& token : tokens->list) {
                    counter.add(std::string_view(tokens->bytes)
                                    .substr(token.offset, static_cast<std::size_t>(token.length)));
                }
            }
            // Rowids follow the order the notes are handed in.
            counter.take(counts);
            prefixes.add(static_cast<std::int64_t>(sequence) + 1, counts);
        }
        std::optional<NotePrefixes::Lists::Runs> runs;
        if (prefixes.bytes() > heldPrefixBytes / prefixes_.size()) {
            runs = prefixes.spill();
        }
        {
            std::lock_guard lock(mutex_);
            prefixesCounted_ = prefixesCounted_ && counted;
            done_.emplace(sequence, std::move(tokenized));
            if (runs) {
                spills_.push_back(std::move(*runs));
            }
        }
        changed_.notify_all();
    }
    if (made) {
        interface_->real.xDelete(tokenizer);
    }
}

const IndexedNote* NoteTokenizer::next()
{
    if (!interface_) {
        passing_ = reader_.next();
        ++rowid_;
        return passing_ ? &*passing_ : nullptr;
    }
    std::unique_lock lock(mutex_);
    // The workers free what the writer is done with: their memory is
    // theirs and the reader's, and freeing it here costs the writer.
    if (current_) {
        spent_.push_back(std::move(*current_));
        current_.reset();
    }
    changed_.wait(lock, [&] { return done_.contains(handed_); });
    auto found = done_.extract(handed_);
    ++handed_;
    rowid_ = static_cast<std::int64_t>(handed_);
    std::vector<NotePrefixes::Lists::Runs> spills;
    spills.swap(spills_);
    changed_.notify_all();
    if (!spills.empty()) {
        // Filed in the writer's transaction, between its notes.
        lock.unlock();
        bool written = NotePrefixes::createTable(db_);
        for (const auto& runs : spills) {
            written = written && NotePrefixes::Lists::writeRuns(db_, runs);
        }
        lock.lock();
        prefixesCounted_ = prefixesCounted_ && written;
    }
    if (!found.mapped()) {
        return nullptr;
    }
    current_ = std::move(found.mapped());
    return &current_->note;
}

bool NoteTokenizer::writePrefixes(sqlite3* db)
{
    bool written = false;
    {
        std::lock_guard lock(mutex_);
        written = interface_ != nullptr && prefixesCounted_ && readerFinished_;
    }
    written = written && NotePrefixes::createTable(db) &&
              NotePrefixes::Lists::write(db, prefixes_, NotePrefixes::Lists::Rows::fresh);
    if (!written) {
        sqlite3_exec(db, "DROP TABLE IF EXISTS knowledge_prefixes;", nullptr, nullptr, nullptr);
    }
    return written;
}

const NoteTokenizer::Tokens* NoteTokenizer::tokensFor(const char* text, int length) const
{
    // Read on the writing thread between its own calls of next().
    if (!current_ || !current_->complete) {
        return nullptr;
    }
    const auto& content = current_->note.content;
    if (static_cast<std::size_t>(length) != content.size() ||
        (text != content.data() && std::memcmp(text, content.data(), content.size()) != 0)) {
        return nullptr;
    }
    return &current_->tokens;
}

}  // namespace qm
