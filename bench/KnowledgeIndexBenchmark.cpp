// The knowledge index at a real vault's size, measured as a user meets it.
//
//   KnowledgeIndexBenchmark [--notes=N | --large] [--rounds=R] [--queries=Q] [--greps=G] [--cold=C]
//                           [--writes=W] [--corpus=DIR]
//
// The vault (10,000 notes, or 100,000 with --large; real words of four
// languages, see KnowledgeCorpus.h) is generated under /tmp once and reused
// by later runs; remove it with `rm -rf` when done. Each round, the rounds
// interleaved so that a slow moment of the machine does not fall on one
// figure alone:
// - the raw insert: the same files read and written into a fresh FTS5 table
//   with SQLite's defaults, in one transaction, in a process of its own,
//   with its wall and CPU time;
// - the rebuild: the indexer started over the vault with one note changed
//   since the launch before (its modification time moved on by a second), in
//   a process of its own, with its wall and CPU time (all threads), its peak
//   memory and the peak disk space of the index folder while it runs (the
//   first round starts with no index; the later ones over the index the
//   round before left) and the memory it still holds when done; then, in
//   that process,
// - the searches: lines a person types, in their own words or about a note
//   (never a line as it stands in one), each searched once (its first run:
//   what the overlay meets when a line is typed) and then again (the cached
//   re-run), each timed; then C more lines, each after the kernel's page
//   cache is dropped (as root): the first search of a day. Where it cannot
//   be dropped the row says why, and where the index stayed cached after a
//   drop (mincore) the row gives no cold figure;
// - the launch over an unchanged vault: the indexer started again, in a
//   process of its own, over the index the rebuild left, with its wall and
//   CPU time and peak memory;
// - `grep -rli` and `rg -li` over the vault for the longest word of each of
//   the first lines, and `rg -li` once after the page cache is dropped;
// - notes written directly after the rebuild (W of them, --writes=W), into a
//   copy of the index as the rebuild wrote it (auto_vacuum FULL) and into one
//   without auto_vacuum, taking turns, in a process of its own.
// Medians over the rounds for the rebuild and the tools; p50 and p99 over all
// the searches and over each round's.

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "KnowledgeCorpus.h"
#include "PageCache.h"
#include "SampleStats.h"
#include "knowledge/KnowledgeSuggestionEngine.h"
#include "knowledge/SecondBrainIndexer.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/sim/runtime/SimMainLoop.h"
#include "platform/storage/UserDefaults.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qm::bench::cachedShare;
using qm::bench::dropPageCache;
using qm::bench::pageCacheRefusal;
using qm::bench::SampleStats;

struct Options {
    int notes = 10000;
    int rounds = 3;
    std::size_t queries = 300;  // per round
    std::size_t greps = 10;     // per round
    std::size_t cold = 10;      // per round
    std::size_t writes = 20;    // per round, into each copy
    fs::path corpus;
};

double seconds(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double mib(double bytes)
{
    return bytes / (1024.0 * 1024.0);
}

double peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

// CPU time of this process, every thread, user and system.
double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto toSeconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
    };
    return toSeconds(usage.ru_utime) + toSeconds(usage.ru_stime);
}

double residentBytesNow()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:")) {
            return std::stod(line.substr(6)) * 1024.0;
        }
    }
    return 0;
}

// Bytes the files below `folder` take on disk.
double diskBytes(const fs::path& folder)
{
    double total = 0;
    std::error_code error;
    for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        struct stat info {};
        if (::lstat(it->path().c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            total += static_cast<double>(info.st_blocks) * 512.0;
        }
    }
    return total;
}

// The largest disk use of `folder` while it lives, sampled every 5 ms.
class DiskSampler {
public:
    explicit DiskSampler(fs::path folder)
        : folder_(std::move(folder)), thread_([this] {
              while (!stop_) {
                  peak_ = std::max(peak_.load(), diskBytes(folder_));
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              }
              timespec own{};
              clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
              cpu_ = static_cast<double>(own.tv_sec) + static_cast<double>(own.tv_nsec) * 1e-9;
          })
    {
    }
    double stop()
    {
        stop_ = true;
        thread_.join();
        return std::max(peak_.load(), diskBytes(folder_));
    }
    // The sampler's own CPU time, once stopped.
    double cpu() const { return cpu_; }

private:
    fs::path folder_;
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
    double cpu_ = 0;
    std::thread thread_;
};

std::vector<fs::path> noteFiles(const fs::path& vault)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(vault)) {
        if (entry.is_regular_file() && entry.path().extension() == ".md") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string readFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What a person types while the overlay searches, never a line as it stands
// in a note, taking turns:
// - a line in their own words: 3 to 12 words of one of the vault's
//   languages drawn as often as people write them, about anything;
// - a line about a note: 3 to 12 of the words of one of its paragraphs, in
//   their order but most left out, in lower case.
// Half the lines end mid-word, as a line does while it is typed.
std::vector<std::string> typedLines(const qm::bench::KnowledgeCorpus& corpus,
                                    const std::vector<fs::path>& files, std::size_t wanted)
{
    std::vector<std::string> lines;
    qm::bench::CorpusRandom random(39);
    while (lines.size() < wanted) {
        const auto count = random.between(3, 12);
        std::vector<std::string> words;
        if (lines.size() % 2 == 0) {
            const auto& language = corpus.someLanguage(random);
            while (words.size() < count) {
                words.push_back(language.draw(random));
            }
        } else {
            const auto text = readFile(files[random.next() % files.size()]);
            std::vector<std::string> paragraphs;
            std::istringstream in(text);
            bool code = false;
            for (std::string line; std::getline(in, line);) {
                if (line.starts_with("```")) {
                    code = !code;
                } else if (!code && line.size() > 80 && line[0] != '#' && line[0] != '-') {
                    paragraphs.push_back(line);
                }
            }
            if (paragraphs.empty()) {
                continue;
            }
            std::vector<std::string> all;
            std::istringstream paragraph(paragraphs[random.next() % paragraphs.size()]);
            for (std::string word; paragraph >> word;) {
                const auto first = word.find_first_not_of("*[]().,!?\"'");
                const auto last = word.find_last_not_of("*[]().,!?\"'");
                if (first != std::string::npos && word.find("](") == std::string::npos) {
                    all.push_back(word.substr(first, last - first + 1));
                }
            }
            if (all.size() < count * 2) {
                continue;
            }
            for (std::size_t i = 0; i < all.size() && words.size() < count; ++i) {
                // Leaves out about half, keeping what is left in order.
                if (random.chance(static_cast<double>(count - words.size()) /
                                  static_cast<double>(all.size() - i) * 1.0)) {
                    words.push_back(all[i]);
                }
            }
            if (words.size() < 3) {
                continue;
            }
        }
        std::string typed;
        for (std::size_t i = 0; i < words.size(); ++i) {
            auto word = words[i];
            for (auto& c : word) {
                c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
            }
            if (i + 1 == words.size() && random.chance(0.5) && word.size() > 3) {
                // Cut on a character's first byte.
                auto cut = 2 + random.next() % (word.size() - 3);
                while (cut < word.size() && (static_cast<unsigned char>(word[cut]) & 0xC0) == 0x80) {
                    ++cut;
                }
                word.resize(cut);
            }
            typed += word + (i + 1 < words.size() ? " " : "");
        }
        lines.push_back(typed);
    }
    return lines;
}

std::string longestWord(const std::string& line)
{
    std::string best;
    std::string word;
    std::istringstream in(line);
    while (in >> word) {
        // Markup and punctuation around a word are not what one greps for.
        const auto first = word.find_first_not_of("*[]().,!?\"'");
        const auto last = word.find_last_not_of("*[]().,!?\"'");
        word = first == std::string::npos ? "" : word.substr(first, last - first + 1);
        if (word.size() > best.size()) {
            best = word;
        }
    }
    return best;
}

// Runs a program with its output thrown away; its wall time.
double timeCommand(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        posix_spawn_file_actions_destroy(&actions);
        return -1;
    }
    int status = 0;
    waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return seconds(start);
}

// What a child process sends back: a list of numbers.
class Report {
public:
    void add(double value) { values_.push_back(value); }
    void add(const std::vector<double>& values)
    {
        add(static_cast<double>(values.size()));
        values_.insert(values_.end(), values.begin(), values.end());
    }
    double take() { return values_.at(next_++); }
    std::vector<double> takeList()
    {
        const auto count = static_cast<std::size_t>(take());
        std::vector<double> list(values_.begin() + static_cast<std::ptrdiff_t>(next_),
                                 values_.begin() + static_cast<std::ptrdiff_t>(next_ + count));
        next_ += count;
        return list;
    }
    std::vector<double>& values() { return values_; }

private:
    std::vector<double> values_;
    std::size_t next_ = 0;
};

// Runs `work` in a child process of its own, so that its peak memory is its
// own; what it reports.
template <typename Work> Report inChild(Work work)
{
    // Or the child would print what this process had not yet printed.
    std::fflush(stdout);
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) {
        std::abort();
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        Report report = work();
        const auto& values = report.values();
        const auto* bytes = reinterpret_cast<const char*>(values.data());
        std::size_t left = values.size() * sizeof(double);
        while (left > 0) {
            const auto written = write(pipeEnds[1], bytes, left);
            if (written <= 0) {
                break;
            }
            bytes += written;
            left -= static_cast<std::size_t>(written);
        }
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string received;
    char buffer[65536];
    for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        received.append(buffer, static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    Report report;
    report.values().resize(received.size() / sizeof(double));
    std::memcpy(report.values().data(), received.data(), report.values().size() * sizeof(double));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.values().empty()) {
        fmt::print(stderr, "a measuring process failed\n");
        std::exit(1);
    }
    return report;
}

Report rawInsert(const std::vector<fs::path>& files, const fs::path& folder)
{
    Report report;
    fs::remove_all(folder);
    fs::create_directories(folder);
    const double before = residentBytesNow();
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    sqlite3* db = nullptr;
    sqlite3_open((folder / "raw.db").c_str(), &db);
    sqlite3_exec(db,
                 "CREATE VIRTUAL TABLE knowledge_fts USING fts5(title, content, path, source, "
                 "tokenize='porter unicode61');",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO knowledge_fts VALUES (?, ?, ?, ?);", -1, &insert, nullptr);
    for (const auto& file : files) {
        const auto text = readFile(file);
        const auto title = file.stem().string();
        sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, text.c_str(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, file.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, "vault", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    const bool committed = sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    report.add(committed ? seconds(start) : -1);
    report.add(cpuSeconds() - cpuBefore);
    report.add(peakResidentBytes() - before);
    report.add(diskBytes(folder));
    fs::remove_all(folder);
    return report;
}

struct IndexerWorld {
    qm::SimClock clock;
    qm::SimMainLoop loop{clock};
    qm::UserDefaults defaults{""};
    std::unique_ptr<qm::SecondBrainIndexer> indexer;

    IndexerWorld(const fs::path& vault, const fs::path& support)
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

// The rebuild as at a launch over the index the round before left, a note
// changed since, then the searches on what it built.
Report rebuildAndSearch(const fs::path& vault, const fs::path& support, const std::vector<std::string>& lines,
                        const std::vector<std::string>& coldLines)
{
    Report report;
    fs::create_directories(support);
    const double before = residentBytesNow();
    DiskSampler disk(support);
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    IndexerWorld world(vault, support);
    report.add(seconds(start));
    const double diskPeak = disk.stop();
    // The disk sampler's share is left out: it is this benchmark's.
    const double cpu = cpuSeconds() - cpuBefore - disk.cpu();
    report.add(peakResidentBytes() - before);
    // What the program goes on holding once the rebuild is done.
    report.add(residentBytesNow() - before);
    report.add(cpu);
    report.add(diskPeak);
    report.add(diskBytes(support));
    report.add(world.indexer->documentCount());

    qm::KnowledgeSuggestionEngine engine(*world.indexer);
    std::vector<double> first;
    std::vector<double> cached;
    double hits = 0;
    for (const auto& line : lines) {
        const auto searchStart = Clock::now();
        hits += static_cast<double>(engine.search(line).size());
        first.push_back(seconds(searchStart));
    }
    for (const auto& line : lines) {
        const auto searchStart = Clock::now();
        engine.search(line);
        cached.push_back(seconds(searchStart));
    }
    // The first search of a day: the program has run since it indexed, and
    // other work has taken the index out of the page cache.
    std::vector<double> cold;
    // The largest share of the index still cached after a drop.
    double stillCached = 0;
    for (const auto& line : coldLines) {
        if (!dropPageCache()) {
            break;
        }
        const double share = cachedShare(support / "QuillmarkerKnowledge.db");
        stillCached = std::max(stillCached, share < 0 ? 1.0 : share);
        const auto searchStart = Clock::now();
        engine.search(line);
        cold.push_back(seconds(searchStart));
    }
    report.add(first);
    report.add(cached);
    report.add(cold);
    report.add(stillCached);
    report.add(hits / static_cast<double>(lines.size()));
    return report;
}

// A launch over the index the launch before left, nothing changed since.
Report launchUnchanged(const fs::path& vault, const fs::path& support)
{
    Report report;
    const double before = residentBytesNow();
    const double cpuBefore = cpuSeconds();
    const auto start = Clock::now();
    IndexerWorld world(vault, support);
    report.add(seconds(start));
    report.add(cpuSeconds() - cpuBefore);
    report.add(peakResidentBytes() - before);
    report.add(world.indexer->documentCount());
    return report;
}

// Notes written directly into the index the rebuild left, after it: into a
// copy of it as a rebuild writes it (auto_vacuum FULL) and into one without
// auto_vacuum, taking turns, each write timed. The copies are made apart from
// the index, which stays as the rebuild left it.
Report directWrites(const fs::path& vault, const fs::path& support, const std::vector<fs::path>& files,
                    std::size_t count)
{
    Report report;
    const auto scratch = support.parent_path() / "direct writes";
    fs::remove_all(scratch);
    const fs::path full = scratch / "full";
    const fs::path none = scratch / "none";
    fs::create_directories(full);
    fs::create_directories(none);
    sqlite3* source = nullptr;
    sqlite3_open_v2((support / "QuillmarkerKnowledge.db").c_str(), &source, SQLITE_OPEN_READWRITE, nullptr);
    const auto copy = [&](const fs::path& folder, const char* vacuum) {
        const auto sql = fmt::format("PRAGMA auto_vacuum = {}; VACUUM INTO '{}';", vacuum,
                                     (folder / "QuillmarkerKnowledge.db").string());
        return sqlite3_exec(source, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    const bool copied = copy(full, "FULL") && copy(none, "NONE");
    sqlite3_close(source);
    std::vector<double> fullTimes;
    std::vector<double> noneTimes;
    // Two more copies of the index: a disk without room for them leaves the row out.
    if (!copied) {
        fmt::print(stderr, "could not copy the index to time direct writes\n");
    } else {
        IndexerWorld withVacuum(vault, full);
        IndexerWorld without(vault, none);
        for (std::size_t i = 0; i < count; ++i) {
            const auto text = readFile(files[(i * 7919) % files.size()]);
            const auto title = fmt::format("written directly {}", i);
            const auto path = fmt::format("/direct/{}.md", i);
            // Taking turns at going first.
            for (int turn = 0; turn < 2; ++turn) {
                const bool vacuumed = (turn == 0) == (i % 2 == 0);
                auto& world = vacuumed ? withVacuum : without;
                const auto start = Clock::now();
                world.indexer->indexFileDirectly(title, text, path, "bench");
                (vacuumed ? fullTimes : noneTimes).push_back(seconds(start));
            }
        }
    }
    report.add(fullTimes);
    report.add(noneTimes);
    report.add(diskBytes(full));
    report.add(diskBytes(none));
    fs::remove_all(scratch);
    return report;
}

// Moves a note's modification time on by a second, as an edit does, and
// back when it goes: the vault is left as it was made.
class ChangedNote {
public:
    explicit ChangedNote(fs::path file) : file_(std::move(file)), time_(fs::last_write_time(file_))
    {
        fs::last_write_time(file_, time_ + std::chrono::seconds(1));
    }
    ~ChangedNote() { fs::last_write_time(file_, time_); }
    ChangedNote(const ChangedNote&) = delete;
    ChangedNote& operator=(const ChangedNote&) = delete;

private:
    fs::path file_;
    fs::file_time_type time_;
};

Options parse(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        const auto value = [&](std::string_view name) -> std::string {
            return argument.starts_with(name) ? std::string(argument.substr(name.size())) : std::string();
        };
        if (argument == "--large") {
            options.notes = 100000;
        } else if (argument.starts_with("--notes=")) {
            options.notes = std::stoi(value("--notes="));
        } else if (argument.starts_with("--rounds=")) {
            options.rounds = std::stoi(value("--rounds="));
        } else if (argument.starts_with("--queries=")) {
            options.queries = std::stoul(value("--queries="));
        } else if (argument.starts_with("--cold=")) {
            options.cold = std::stoul(value("--cold="));
        } else if (argument.starts_with("--writes=")) {
            options.writes = std::stoul(value("--writes="));
        } else if (argument.starts_with("--greps=")) {
            options.greps = std::stoul(value("--greps="));
        } else if (argument.starts_with("--corpus=")) {
            options.corpus = value("--corpus=");
        } else {
            fmt::print(stderr,
                       "usage: {} [--notes=N | --large] [--rounds=R] [--queries=Q] [--greps=G] [--cold=C] "
                       "[--writes=W] [--corpus=DIR]\n",
                       argv[0]);
            std::exit(2);
        }
    }
    if (options.corpus.empty()) {
        options.corpus = fs::temp_directory_path() / fmt::format("qm-knowledge-corpus-{}", options.notes);
    }
    return options;
}

double median(std::vector<double> values)
{
    return SampleStats::of(std::move(values)).median;
}

}  // namespace

int main(int argc, char** argv)
{
    const auto options = parse(argc, argv);
    qm::bench::KnowledgeCorpus corpus(options.corpus, options.notes);
    const auto generateStart = Clock::now();
    if (corpus.ensure()) {
        fmt::print("Wrote {} notes to {} in {:.0f} s\n", options.notes, corpus.vault().string(),
                   seconds(generateStart));
    } else {
        fmt::print("Reusing the {} notes in {}\n", options.notes, corpus.vault().string());
    }
    const auto files = noteFiles(corpus.vault());
    const double notesBytes = [&] {
        double total = 0;
        for (const auto& file : files) {
            total += static_cast<double>(fs::file_size(file));
        }
        return total;
    }();
    fmt::print("{} notes, {:.1f} MiB of markdown\n", files.size(), mib(notesBytes));
    const auto rounds = static_cast<std::size_t>(options.rounds);
    const auto allLines = typedLines(corpus, files, (options.queries + options.cold) * rounds);
    const std::vector<std::string> lines(
        allLines.begin(), allLines.begin() + static_cast<std::ptrdiff_t>(options.queries * rounds));
    const std::vector<std::string> coldLines(
        allLines.begin() + static_cast<std::ptrdiff_t>(options.queries * rounds), allLines.end());
    // A private home: nothing reaches the user's own folders.
    const auto work = corpus.root() / "work";
    fs::remove_all(work);
    setenv("HOME", work.c_str(), 1);
    setenv("XDG_DATA_HOME", work.c_str(), 1);
    setenv("XDG_CONFIG_HOME", work.c_str(), 1);

    std::vector<double> raw, rawCpu, rawMemory, rawDisk, rebuild, rebuildCpu, rebuildMemory, rebuildKept,
        rebuildDiskPeak, indexDisk, grep, rg, rgCold, unchanged, unchangedCpu, unchangedMemory;
    std::vector<double> writesFull, writesNone, writtenFull, writtenNone;
    std::vector<double> first, cached, cold, hits;
    double coldStillCached = 0;
    const auto refusal = pageCacheRefusal();
    std::vector<double> loads;
    const auto load = [] {
        double average = -1;
        std::ifstream("/proc/loadavg") >> average;
        return average;
    };
    for (int round = 0; round < options.rounds; ++round) {
        const auto begin = lines.begin() + static_cast<std::ptrdiff_t>(options.queries * round);
        const std::vector<std::string> roundLines(begin,
                                                  begin + static_cast<std::ptrdiff_t>(options.queries));
        const auto coldBegin = coldLines.begin() + static_cast<std::ptrdiff_t>(options.cold * round);
        const std::vector<std::string> roundCold(coldBegin,
                                                 coldBegin + static_cast<std::ptrdiff_t>(options.cold));
        loads.push_back(load());
        const auto measureRaw = [&] {
            auto report = inChild([&] { return rawInsert(files, work / "raw"); });
            raw.push_back(report.take());
            rawCpu.push_back(report.take());
            rawMemory.push_back(report.take());
            rawDisk.push_back(report.take());
        };
        // Alternately first: neither always meets the cache the other left.
        if (round % 2 == 0) {
            measureRaw();
        }
        std::optional<ChangedNote> changed;
        changed.emplace(files[static_cast<std::size_t>(round) % files.size()]);
        auto report = inChild(
            [&] { return rebuildAndSearch(corpus.vault(), work / "support", roundLines, roundCold); });
        rebuild.push_back(report.take());
        rebuildMemory.push_back(report.take());
        rebuildKept.push_back(report.take());
        rebuildCpu.push_back(report.take());
        rebuildDiskPeak.push_back(report.take());
        indexDisk.push_back(report.take());
        const auto indexed = report.take();
        if (static_cast<std::size_t>(indexed) != files.size()) {
            fmt::print(stderr, "the rebuild indexed {} notes of {}\n", indexed, files.size());
            return 1;
        }
        for (const double value : report.takeList()) {
            first.push_back(value);
        }
        for (const double value : report.takeList()) {
            cached.push_back(value);
        }
        for (const double value : report.takeList()) {
            cold.push_back(value);
        }
        coldStillCached = std::max(coldStillCached, report.take());
        hits.push_back(report.take());
        auto again = inChild([&] { return launchUnchanged(corpus.vault(), work / "support"); });
        unchanged.push_back(again.take());
        unchangedCpu.push_back(again.take());
        unchangedMemory.push_back(again.take());
        if (static_cast<std::size_t>(again.take()) != files.size()) {
            fmt::print(stderr, "the launch over an unchanged vault lost notes\n");
            return 1;
        }
        if (options.writes > 0) {
            auto writes = inChild(
                [&] { return directWrites(corpus.vault(), work / "support", files, options.writes); });
            for (const double value : writes.takeList()) {
                writesFull.push_back(value);
            }
            for (const double value : writes.takeList()) {
                writesNone.push_back(value);
            }
            writtenFull.push_back(writes.take());
            writtenNone.push_back(writes.take());
        }
        changed.reset();
        if (round % 2 == 1) {
            measureRaw();
        }
        for (std::size_t i = 0; i < std::min(options.greps, roundLines.size()); ++i) {
            const auto word = longestWord(roundLines[i]);
            grep.push_back(timeCommand({"grep", "-rli", "--", word, corpus.vault().string()}));
            rg.push_back(timeCommand({"rg", "-li", "--", word, corpus.vault().string()}));
        }
        // The tool's first search of a day, beside the index's.
        if (!roundCold.empty() && dropPageCache()) {
            rgCold.push_back(
                timeCommand({"rg", "-li", "--", longestWord(roundCold.front()), corpus.vault().string()}));
        }
        loads.push_back(load());
        fmt::print(
            "round {}: rebuild {:.2f} s, raw insert {:.2f} s, launch over it unchanged {:.2f} s, search "
            "p99 so far {:.1f} ms\n",
            round + 1, rebuild.back(), raw.back(), unchanged.back(), SampleStats::of(first).p99 * 1e3);
        std::fflush(stdout);
    }

    const bool large = options.notes >= 100000;
    const auto firstRun = SampleStats::of(first);
    const auto rerun = SampleStats::of(cached);
    const auto coldRun = SampleStats::of(cold);
    const double p99Goal = large ? 0.050 : 0.010;
    const double speed = median(rebuild) > 0 ? median(raw) / median(rebuild) : 0;
    const double cpuRatio = median(rawCpu) > 0 ? median(rebuildCpu) / median(rawCpu) : 0;
    // The lines take turns: own words at even places, a note's words at odd.
    std::vector<double> ownWords, aboutNotes;
    for (std::size_t i = 0; i < first.size(); ++i) {
        ((i % options.queries) % 2 == 0 ? ownWords : aboutNotes).push_back(first[i]);
    }
    std::string roundP99;
    double worstRoundP99 = 0;
    for (std::size_t round = 0; round < rounds; ++round) {
        const auto begin = first.begin() + static_cast<std::ptrdiff_t>(round * options.queries);
        const double p99 = SampleStats::of({begin, begin + static_cast<std::ptrdiff_t>(options.queries)}).p99;
        worstRoundP99 = std::max(worstRoundP99, p99);
        roundP99 += fmt::format("{}{:.1f}", round == 0 ? "" : " / ", p99 * 1e3);
    }
    fmt::print("\n{} notes, {:.1f} MiB; {} rounds; {} typed lines of 3 to 12 words ({:.2f} hits each); "
               "load average {:.1f} to {:.1f}\n",
               files.size(), mib(notesBytes), options.rounds, first.size(), median(hits),
               *std::min_element(loads.begin(), loads.end()), *std::max_element(loads.begin(), loads.end()));
    fmt::print("| figure | ours | baseline, same run | goal |\n|---|---|---|---|\n");
    fmt::print("| search, first run, p50 / p99 | {:.2f} / {:.2f} ms | rg -li one word, p50 {:.0f} ms | "
               "p99 < {:.0f} ms |\n",
               firstRun.median * 1e3, firstRun.p99 * 1e3, median(rg) * 1e3, p99Goal * 1e3);
    fmt::print("| search p99 of each round | {} ms | | each < {:.0f} ms |\n", roundP99, p99Goal * 1e3);
    fmt::print("| search p99: own words / a note's words | {:.2f} / {:.2f} ms | | |\n",
               SampleStats::of(ownWords).p99 * 1e3, SampleStats::of(aboutNotes).p99 * 1e3);
    fmt::print("| search, cached re-run, p50 / p99 | {:.3f} / {:.3f} ms | | |\n", rerun.median * 1e3,
               rerun.p99 * 1e3);
    // Only a search that met the index out of the cache is the first of a day.
    const double mostCachedAllowed = 0.05;
    if (options.cold == 0) {
        fmt::print("| first search of a day | not measured: --cold=0 | | |\n");
    } else if (cold.empty()) {
        fmt::print(
            "| first search of a day | not measured: the page cache cannot be dropped here ({}) | | |\n",
            refusal.empty() ? "the kernel refused the write" : refusal);
    } else if (coldStillCached > mostCachedAllowed) {
        fmt::print("| first search of a day | not measured: after the page cache was dropped, {:.0f}% of the "
                   "index was still cached (a warm search, {:.1f} ms p50, not shown as cold) | | |\n",
                   coldStillCached * 100, coldRun.median * 1e3);
    } else {
        fmt::print("| first search of a day (page cache dropped), p50 / max of {} | {:.1f} / {:.1f} ms | "
                   "rg -li one word, cache dropped, p50 {:.0f} ms | |\n",
                   cold.size(), coldRun.median * 1e3, coldRun.max * 1e3, median(rgCold) * 1e3);
    }
    fmt::print("| grep -rli (longest word), p50 | | {:.0f} ms | |\n", median(grep) * 1e3);
    fmt::print("| rebuild, wall (median) | {:.2f} s | raw FTS5 insert {:.2f} s: {:.2f}x faster | >= 1.5x |\n",
               median(rebuild), median(raw), speed);
    fmt::print("| rebuild, CPU (median) | {:.2f} s | raw FTS5 insert {:.2f} s: {:.2f}x | <= 1.0x |\n",
               median(rebuildCpu), median(rawCpu), cpuRatio);
    fmt::print(
        "| rebuild peak memory (RSS growth, median / max) | {:.0f} / {:.0f} MiB | raw insert {:.0f} MiB | "
        "<= 64 MiB |\n",
        mib(median(rebuildMemory)), mib(*std::max_element(rebuildMemory.begin(), rebuildMemory.end())),
        mib(median(rawMemory)));
    fmt::print("| memory still held once the rebuild is done (RSS growth, median) | {:.0f} MiB | | |\n",
               mib(median(rebuildKept)));
    fmt::print(
        "| disk: index, largest peak during a rebuild | {:.0f} MiB, {:.0f} MiB | raw insert {:.0f} MiB | |\n",
        mib(median(indexDisk)), mib(*std::max_element(rebuildDiskPeak.begin(), rebuildDiskPeak.end())),
        mib(median(rawDisk)));
    fmt::print("| index size / notes size | {:.2f}x | | |\n", median(indexDisk) / notesBytes);
    fmt::print("| launch over an unchanged vault: wall / CPU / peak memory (median) | {:.3f} s / {:.3f} s / "
               "{:.1f} MiB | raw FTS5 insert {:.2f} s | |\n",
               median(unchanged), median(unchangedCpu), mib(median(unchangedMemory)), median(raw));
    if (options.writes > 0 && writesFull.empty()) {
        fmt::print("| a note written directly after the rebuild | not measured: the index could not be "
                   "copied | | |\n");
    } else if (!writesFull.empty()) {
        const auto full = SampleStats::of(writesFull);
        const auto none = SampleStats::of(writesNone);
        fmt::print("| a note written directly after the rebuild, p50 / max of {} | {:.1f} / {:.1f} ms "
                   "(auto_vacuum FULL), file {:.0f} MiB after | auto_vacuum NONE {:.1f} / {:.1f} ms, file "
                   "{:.0f} MiB after | |\n",
                   writesFull.size(), full.median * 1e3, full.max * 1e3, mib(median(writtenFull)),
                   none.median * 1e3, none.max * 1e3, mib(median(writtenNone)));
    }
    // first[i] is the search of lines[i]: what the slowest lines hold.
    std::vector<std::size_t> slowest(first.size());
    std::iota(slowest.begin(), slowest.end(), std::size_t{0});
    std::sort(slowest.begin(), slowest.end(),
              [&](std::size_t a, std::size_t b) { return first[a] > first[b]; });
    fmt::print("Slowest first runs:\n");
    for (std::size_t i = 0; i < std::min<std::size_t>(5, slowest.size()); ++i) {
        fmt::print("  {:.1f} ms  {}\n", first[slowest[i]] * 1e3, lines[slowest[i]]);
    }
    const bool rebuildMet =
        speed >= 1.5 && cpuRatio <= 1.0 &&
        *std::max_element(rebuildMemory.begin(), rebuildMemory.end()) <= 64.0 * 1024 * 1024;
    fmt::print("Goals: search p99 {} ; rebuild {}\n", worstRoundP99 < p99Goal ? "met" : "NOT met",
               rebuildMet ? "met" : "NOT met");
    fs::remove_all(work);
    fmt::print("The vault stays in {} for the next run; remove it with rm -rf when done.\n",
               corpus.root().string());
    return 0;
}
