#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/FileUtil.h"
#include "base/Log.h"
#include "platform/sim/runtime/SimClock.h"
#include "platform/storage/UserDefaults.h"
#include "store/DatabaseManager.h"
#include "support/SeededRulesDatabase.h"
#include "support/TempDir.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& path)
{
    std::error_code error;
    return file::readAll(path, error).value_or("<unreadable>");
}

void writeAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Damage {
    const char* name;
    // Does its harm to the seeded database file.
    std::function<void(const fs::path&)> apply;
};

// A database file that opens without complaint but is not one (anymore) is
// moved aside, with the journal that belongs to it, and a new one takes its
// place: the next capture is kept, and the user hears about it.
class DatabaseManagerDamageTest : public ::testing::TestWithParam<Damage> {
protected:
    fs::path databaseFile() const { return dir / "com.quillmarker.app" / "QuillmarkerRules.db"; }

    TempDir dir;
    SimClock clock;
    UserDefaults defaults{""};
};

TEST_P(DatabaseManagerDamageTest, DamagedFileIsMovedAsideAndANewOneKeepsTheNextCapture)
{
    copySeededRulesDatabase(dir.path());
    GetParam().apply(databaseFile());
    const std::string damagedBytes = readAll(databaseFile());
    // A journal left by a write the damage interrupted: rolled back into a
    // new file, it would damage that too.
    writeAll(databaseFile().string() + "-journal", std::string(512, 'j'));

    Log::Capture log;
    DatabaseManager db(clock, dir.path(), defaults);
    const std::vector<std::string> lines = log.lines();

    const fs::path aside = databaseFile().string() + ".corrupt";
    EXPECT_EQ(readAll(aside), damagedBytes);
    // SQLite may have taken the journal up already; what is left goes with the file.
    EXPECT_NE(readAll(databaseFile().string() + "-journal"), std::string(512, 'j'));
    if (fs::exists(aside.string() + "-journal")) {
        EXPECT_EQ(readAll(aside.string() + "-journal"), std::string(512, 'j'));
    }
    ASSERT_TRUE(db.damageNotice().has_value());
    EXPECT_NE(db.damageNotice()->find(aside.string()), std::string::npos) << *db.damageNotice();

    // One clear line, and none of the statement failures that a damaged file gives.
    int damageLines = 0;
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("NonQuery Error"), std::string::npos) << line;
        damageLines += line.find("is damaged") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(damageLines, 1);

    EXPECT_EQ(db.fetchRulesConfig().size(), 18u);
    EXPECT_GT(db.insertCapturedText("buy milk", "com.example.editor", std::nullopt), 0);
    const auto rows = db.executeQuery("SELECT raw_text FROM captured_texts;");
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.front().at("raw_text"), "buy milk");
    EXPECT_EQ(db.executeQuery("PRAGMA quick_check;").front().begin()->second, "ok");
}

TEST_P(DatabaseManagerDamageTest, TheNewFileIsSoundAtTheNextStart)
{
    copySeededRulesDatabase(dir.path());
    GetParam().apply(databaseFile());
    {
        DatabaseManager first(clock, dir.path(), defaults);
    }

    DatabaseManager second(clock, dir.path(), defaults);
    EXPECT_FALSE(second.damageNotice().has_value());
    EXPECT_FALSE(fs::exists(databaseFile().string() + ".corrupt-2"));
}

INSTANTIATE_TEST_SUITE_P(
    Damages, DatabaseManagerDamageTest,
    ::testing::Values(Damage{"CutToHalf",
                             [](const fs::path& file) { fs::resize_file(file, fs::file_size(file) / 2); }},
                      Damage{"OtherBytes",
                             [](const fs::path& file) {
                                 std::string bytes(fs::file_size(file), '\0');
                                 for (std::size_t i = 0; i < bytes.size(); ++i) {
                                     bytes[i] = static_cast<char>((i * 131 + 7) % 251);
                                 }
                                 writeAll(file, bytes);
                             }},
                      Damage{"PagesOverwritten",
                             [](const fs::path& file) {
                                 // The header stands; the pages behind it do not.
                                 std::fstream stream(file, std::ios::binary | std::ios::in | std::ios::out);
                                 stream.seekp(4096);
                                 const std::string junk(fs::file_size(file) - 4096, '\x5a');
                                 stream.write(junk.data(), static_cast<std::streamsize>(junk.size()));
                             }}),
    [](const auto& info) { return std::string(info.param.name); });

// A sound file is used as it is.
TEST(DatabaseManagerSoundFileTest, SoundFileIsKept)
{
    TempDir dir;
    SimClock clock;
    UserDefaults defaults{""};
    copySeededRulesDatabase(dir.path());
    const fs::path file = dir / "com.quillmarker.app" / "QuillmarkerRules.db";
    const std::string before = readAll(file);

    DatabaseManager db(clock, dir.path(), defaults);

    EXPECT_FALSE(db.damageNotice().has_value());
    EXPECT_FALSE(fs::exists(file.string() + ".corrupt"));
    EXPECT_EQ(db.fetchRulesConfig().size(), 18u);
}

}  // namespace
}  // namespace qm::test
