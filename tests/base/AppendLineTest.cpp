/*
 * Tests that file::appendLine adds a line that always starts a line of its own, using a table of
 * starting contents, modes and AppendOptions, each with the exact bytes and permission bits
 * expected afterwards. Other tests use the kernel's per-thread read counter to show that only the
 * end of a large file is read. They check that FIFOs and folders fail at a named AppendStep
 * without blocking or being replaced, and that a write stopped by a file-size limit is cut back. A
 * root-only suite forks a death-test child that appends as "nobody" to files that user can read
 * but not write, so the file has to be replaced.
 */
#include "base/AppendLine.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "base/FileUtil.h"
#include "support/Nobody.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TempDir.h"

namespace qm {
namespace {

namespace fs = std::filesystem;
using file::AppendOptions;
using file::AppendStep;
using file::LineEndCheck;

// Returns the whole file, or a marker holding the error text if it cannot be read, so a failed
// read shows its reason in the EXPECT_EQ output instead of ending the test.
std::string contentOf(const fs::path& path)
{
    std::error_code error;
    return file::readAll(path, error).value_or("<unreadable: " + error.message() + ">");
}

// One table row: before is written with beforeMode ahead of the append, and when before is empty
// no file is made and beforeMode is unused. after and afterMode are what the file must hold once
// "new\n" is appended.
struct AppendCase {
    const char* name;
    std::optional<std::string> before;  // nothing: no file yet
    mode_t beforeMode;
    AppendOptions options;
    std::string after;
    mode_t afterMode;
};

// gtest uses this overload to print a parameter, so a failing row shows up by its name instead of
// as a byte dump of the struct.
void PrintTo(const AppendCase& c, std::ostream* os)
{
    *os << c.name;
}

class AppendLineCases : public ::testing::TestWithParam<AppendCase> {};

TEST_P(AppendLineCases, TheLineStartsALineOfItsOwn)
{
    const AppendCase& c = GetParam();
    test::TempDir dir;
    const fs::path path = dir / "log.txt";
    if (c.before) {
        // A falsy result is success. Setting the starting mode here means the mode check
        // afterwards measures only what appendLine itself does.
        ASSERT_FALSE(file::writeAtomically(path, *c.before, c.beforeMode));
    }
    EXPECT_EQ(file::appendLine(path, "new\n", c.options), std::nullopt);
    EXPECT_EQ(contentOf(path), c.after);
    EXPECT_EQ(file::permissions(path), c.afterMode);
}

// The table shows that the defaults judge the end by its last byte ("old\r\n" gets no extra line
// feed), create new files as 0600 and narrow or widen existing ones to 0600.
constexpr AppendOptions kPrivate{};
// Judging by the last character makes "old\r\n" get an extra line feed. Bytes that are not UTF-8
// are still judged by their end, so "caf\xE9\n" gets none.
constexpr AppendOptions kText{.lineEnd = LineEndCheck::lastCharacter, .replaceOnlyUtf8Text = true};
// Like kText, but a new file gets 0644 and an existing one keeps its own mode, so 0664 stays 0664.
constexpr AppendOptions kUsersOwn{.lineEnd = LineEndCheck::lastCharacter,
                                  .replaceOnlyUtf8Text = true,
                                  .mode = 0644,
                                  .keepExistingMode = true};
// The last byte decides while appending in place, and replaceOnlyUtf8Text makes a replaced file be
// judged as text. Only the foreign-file suite reaches the replacement path.
constexpr AppendOptions kBytesInPlaceTextReplaced{.lineEnd = LineEndCheck::lastByte,
                                                  .replaceOnlyUtf8Text = true};

// The generator turns each row's name into the test name, so names must be unique and valid test
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendLineCases,
    ::testing::Values(
        AppendCase{"NewFileIsCreatedPrivate", std::nullopt, 0, kPrivate, "new\n", 0600},
        AppendCase{"AfterACompleteLine", "old\n", 0600, kPrivate, "old\nnew\n", 0600},
        AppendCase{"LastLineWithoutLineFeedGetsOne", "old", 0600, kPrivate, "old\nnew\n", 0600},
        AppendCase{"EmptyFileGetsNoLineFeed", "", 0600, kPrivate, "new\n", 0600},
        AppendCase{"BytesEndingInCrLfEndWithALineFeed", "old\r\n", 0600, kPrivate, "old\r\nnew\n", 0600},
        AppendCase{"TextEndingInCrLfDoesNot", "old\r\n", 0600, kText, "old\r\n\nnew\n", 0600},
        AppendCase{"BytesThatAreNotUtf8StillGetALineFeed", "caf\xE9", 0600, kPrivate, "caf\xE9\nnew\n", 0600},
        AppendCase{"TextThatIsNotUtf8IsJudgedByItsEnd", "caf\xE9", 0600, kText, "caf\xE9\nnew\n", 0600},
        AppendCase{"TextThatIsNotUtf8EndingInALineFeed", "caf\xE9\n", 0600, kText, "caf\xE9\nnew\n", 0600},
        AppendCase{"OneByteText", "x", 0600, kText, "x\nnew\n", 0600},
        AppendCase{"OneLineFeed", "\n", 0600, kText, "\nnew\n", 0600},
        AppendCase{"WiderPrivateFileIsNarrowed", "old\n", 0644, kPrivate, "old\nnew\n", 0600},
        AppendCase{"ReadOnlyPrivateFileIsMadeWritable", "old\n", 0400, kPrivate, "old\nnew\n", 0600},
        AppendCase{"UsersFileKeepsItsMode", "old\n", 0664, kUsersOwn, "old\nnew\n", 0664},
        AppendCase{"UsersNewFileGetsTheGivenMode", std::nullopt, 0, kUsersOwn, "new\n", 0644}),
    [](const auto& info) { return std::string(info.param.name); });

// Bytes this thread has read so far, by the kernel's count.
std::uint64_t bytesReadByThisThread()
{
    // On Linux, rchar counts the bytes passed through read-like calls by this thread, including
    // reads served from the page cache, so caching cannot hide a full read.
    std::ifstream io("/proc/thread-self/io");
    std::string key;
    std::uint64_t value = 0;
    // The file holds "key: value" lines, and reading stops at the first pair that does not parse
    // as a word then a number.
    while (io >> key >> value) {
        if (key == "rchar:") {
            return value;
        }
    }
    // ADD_FAILURE marks the test failed but still lets this helper return a value. The 0 only
    // keeps the caller's subtraction defined.
    ADD_FAILURE() << "no rchar in /proc/thread-self/io";
    return 0;
}

// Only the end of the file decides the line feed: a note of hundreds of
// megabytes costs a capture no more reading than a small one.
TEST(AppendLineTest, ALargeFileIsAppendedToWithoutBeingRead)
{
    // 256 MiB is 4096 times the 64 KiB budget checked below, so any whole-file read would
    // overshoot it by far.
    constexpr off_t kSize = 256 * 1024 * 1024;
    // The byte check and the character check must both stay within the budget.
    for (const AppendOptions& options : {kPrivate, kText}) {
        test::TempDir dir;
        const fs::path path = dir / "large.md";
        {
            // Sparse: no disk is spent on the zeros before the last line.
            std::ofstream(path, std::ios::binary) << "";
            fs::resize_file(path, kSize);
            // Opening with in as well as out keeps the file from being truncated, and ate puts the
            // text right after the hole, at offset kSize.
            std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::ate)
                << "last line without newline";
        }
        // The counter covers this thread only, so the difference counts the reads appendLine makes
        // on it.
        const std::uint64_t before = bytesReadByThisThread();
        EXPECT_EQ(file::appendLine(path, "new\n", options), std::nullopt);
        const std::uint64_t read = bytesReadByThisThread() - before;

        EXPECT_LT(read, 64u * 1024) << "bytes read to append one line";
        std::ifstream tail(path, std::ios::binary);
        // Skipping the hole leaves the original last line followed by the line feed appendLine had
        // to add and then the new line.
        tail.seekg(kSize);
        const std::string end((std::istreambuf_iterator<char>(tail)), std::istreambuf_iterator<char>());
        EXPECT_EQ(end, "last line without newline\nnew\n");
    }
}

TEST(AppendLineTest, WhatIsNotARegularFileIsNeitherWaitedOnNorReplaced)
{
    test::TempDir dir;
    const fs::path fifo = dir / "fifo";
    // The FIFO never gets a reader, so an open that waited for one would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path folder = dir / "folder";
    fs::create_directories(folder / "inside");

    struct Case {
        AppendOptions options;
        // Opened for reading too, a FIFO opens and is then refused; opened
        // for writing only, without a reader it does not even open.
        AppendStep onFifo;
    };
    // Each option set is run against the same FIFO and folder. The call must return a failure
    // rather than block, and must leave both where they are.
    for (const auto& [options, fifoStep] :
         {Case{kPrivate, AppendStep::notRegularFile}, Case{kText, AppendStep::readForReplacement}}) {
        const auto onFifo = file::appendLine(fifo, "new\n", options);
        ASSERT_TRUE(onFifo);
        EXPECT_EQ(onFifo->step, fifoStep);
        // Still being a FIFO shows it was not swapped for a regular file by a replacement.
        EXPECT_TRUE(fs::is_fifo(fifo));

        // A folder cannot be opened for writing, nor read to be replaced.
        const auto onFolder = file::appendLine(folder, "new\n", options);
        ASSERT_TRUE(onFolder);
        EXPECT_EQ(onFolder->step, AppendStep::readForReplacement);
        // The "inside" subfolder surviving shows the folder was neither removed nor replaced.
        EXPECT_TRUE(fs::is_directory(folder / "inside"));
    }
}

TEST(AppendLineTest, AWriteFailingHalfwayIsCutBackSoTheNextLineStartsClean)
{
    test::TempDir dir;
    const fs::path path = dir / "log.txt";
    ASSERT_FALSE(file::writeAtomically(path, "old\n", 0600));

    std::optional<file::AppendFailure> failure;
    {
        // The limit lasts only for this block. 4096 bytes leaves room for "old\n" but not for the
        // 64 KiB line, so the write stops partway with file_too_large.
        test::ScopedFileSizeLimit limit(4096);
        ASSERT_TRUE(limit.valid());
        failure = file::appendLine(path, std::string(64 * 1024, 'x') + "\n");
    }

    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->step, AppendStep::write);
    EXPECT_EQ(failure->error, std::errc::file_too_large);
    // Whatever part of the line got written before the limit was hit must be gone again, leaving
    // the original four bytes.
    EXPECT_EQ(contentOf(path), "old\n");

    // With the limit lifted, the next line lands right after "old\n". Any leftover x bytes would
    // have run into it.
    EXPECT_EQ(file::appendLine(path, "next\n"), std::nullopt);
    EXPECT_EQ(contentOf(path), "old\nnext\n");
}

// A file the user may read but not write. Only root can hand a file to another
// owner, so these run as root and append as the user "nobody" in a child, in a
// folder that "nobody" owns and may therefore replace files in. The child,
// started afresh by the death test, finds the parent's folder in the environment.
struct ForeignCase {
    // failure is the AppendStep where the child must stop, or nullopt for success. after and
    // modeAfter are read back by the parent as root.
    const char* name;
    std::string before;
    mode_t mode;
    AppendOptions options;
    std::optional<AppendStep> failure;
    std::string after;
    mode_t modeAfter;
};

void PrintTo(const ForeignCase& c, std::ostream* os)
{
    *os << c.name;
}

class AppendLineForeignFile : public ::testing::TestWithParam<ForeignCase> {
protected:
    static constexpr const char* kFolderVariable = "QM_TEST_FOREIGN_APPEND_FOLDER";

    void SetUp() override
    {
        if (::geteuid() != 0) {
            GTEST_SKIP() << "only root can give the file a foreign owner";
        }
        // With this style the child re-runs the test from its start, so SetUp runs again inside
        // it.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        // In the child the variable is already set, so it reuses the parent's folder and file
        // instead of making new ones that the parent would never check.
        if (const char* inherited = std::getenv(kFolderVariable)) {
            folder = inherited;
            return;
        }
        folder = test::makeFolderOwnedByNobody("qm-append-");
        ASSERT_FALSE(folder.empty());
        // Written as root, the file is owned by root with the row's mode, so "nobody" can read it
        // under 0644 but not under 0600.
        ASSERT_FALSE(file::writeAtomically(path(), GetParam().before, GetParam().mode));
        setenv(kFolderVariable, folder.c_str(), 1);
    }

    void TearDown() override
    {
        // Unsetting lets the next parameter create its own folder instead of inheriting this one.
        unsetenv(kFolderVariable);
        if (!folder.empty()) {
            fs::remove_all(folder);
        }
    }

    fs::path path() const { return folder / "log.txt"; }

    // In the child: becomes "nobody" and appends; exits 0 when appended, else
    // 10 plus the step at which it stopped.
    [[noreturn]] void appendAsNobody() const
    {
        if (!test::becomeNobody()) {
            // 2 marks a failure to switch users and cannot be confused with 0 or with 10 plus a
            // step.
            std::_Exit(2);
        }
        const auto failure = file::appendLine(path(), "new\n", GetParam().options);
        // _Exit ends the child at once, with no destructors or atexit handlers. A stop at
        // readForReplacement, for example, exits with 10 plus that enumerator's value.
        std::_Exit(failure ? 10 + static_cast<int>(failure->step) : 0);
    }

    fs::path folder;
};

TEST_P(AppendLineForeignFile, ReadableContentIsReplacedWithEveryByteKeptAndTheRestLeftAlone)
{
    const ForeignCase& c = GetParam();
    // This uses the same encoding as the child, so a wrong step shows up as a wrong exit code.
    const int exitCode = c.failure ? 10 + static_cast<int>(*c.failure) : 0;
    // The empty pattern accepts any stderr output, so only the exit code is checked.
    EXPECT_EXIT(appendAsNobody(), ::testing::ExitedWithCode(exitCode), "");
    // The parent checks as root after the child has exited, reading the file whichever way the
    // child left it.
    EXPECT_EQ(contentOf(path()), c.after);
    EXPECT_EQ(file::permissions(path()), c.modeAfter);
}

// The 0644 rows are readable by "nobody", so replacement succeeds: the mode becomes 0600 under
// private options or stays 0644 with keepExistingMode. The 0600 row cannot be read, and the
// non-UTF-8 row is refused under replaceOnlyUtf8Text, so both are left untouched.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppendLineForeignFile,
    ::testing::Values(
        ForeignCase{"PrivateBytes", "one\ntwo", 0644, kPrivate, std::nullopt, "one\ntwo\nnew\n", 0600},
        ForeignCase{"BytesThatAreNotUtf8", "caf\xE9\n", 0644, kPrivate, std::nullopt, "caf\xE9\nnew\n", 0600},
        ForeignCase{"UsersTextKeepsItsMode", "one\r\n", 0644, kUsersOwn, std::nullopt, "one\r\n\nnew\n",
                    0644},
        // In place the last byte decides; a replacement is judged as text.
        ForeignCase{"ReplacedTextIsJudgedByCharacters", "one\r\n", 0644, kBytesInPlaceTextReplaced,
                    std::nullopt, "one\r\n\nnew\n", 0600},
        ForeignCase{"TextThatIsNotUtf8IsLeftAlone", "caf\xE9\n", 0644, kUsersOwn,
                    AppendStep::readForReplacement, "caf\xE9\n", 0644},
        ForeignCase{"UnreadableIsLeftAlone", "one\n", 0600, kPrivate, AppendStep::readForReplacement, "one\n",
                    0600}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm
