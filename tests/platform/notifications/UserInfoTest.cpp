/*
 * Checks UserInfo, a keyed store of mixed values read back through get<T>. get<T> yields a value
 * only when the stored kind matches the requested type and, for integers, when the number fits the
 * requested width. sample() holds one value of each kind, including a nested UserInfo and an
 * opaque struct wrapped with Value::opaque, and the tests probe every key with every type.
 */
#include "platform/notifications/UserInfo.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace qm {
namespace {

// A plain struct with no support of its own, stored only through Value::opaque and read back under
// its own type.
struct OpaquePoint {
    double x;
    double y;
};

UserInfo sample()
{
    UserInfo nested{{"field", "notifications"}};
    UserInfo info{
        {"saved", true},    {"count", 3},         {"big", std::int64_t{1} << 40},
        {"ratio", 0.5},     {"message", "Saved"}, {"tags", std::vector<std::string>{"a", "b"}},
        {"nested", nested},
    };
    info.set("point", UserInfo::Value::opaque(OpaquePoint{1, 2}));
    return info;
}

// Which keys read as present for each requested type: everything else is absent.
TEST(UserInfoTest, ReadsOnlyTheStoredKind)
{
    const UserInfo info = sample();
    const std::vector<std::string> keys = info.keys();
    // The argument is used only for its type. The lambda collects the keys whose get for that type
    // yields a value, in keys() order: big comes before count although count was inserted first.
    const auto presentFor = [&](auto probe) {
        using T = decltype(probe);
        std::vector<std::string> present;
        for (const auto& key : keys) {
            if (info.get<T>(key)) {
                present.push_back(key);
            }
        }
        return present;
    };
    EXPECT_EQ(presentFor(bool{}), std::vector<std::string>{"saved"});
    // Values stored from int and from a 64-bit integer both read as int64.
    EXPECT_EQ(presentFor(std::int64_t{}), (std::vector<std::string>{"big", "count"}));
    EXPECT_EQ(presentFor(int{}), std::vector<std::string>{"count"});  // 2^40 does not fit an int
    EXPECT_EQ(presentFor(double{}), std::vector<std::string>{"ratio"});
    EXPECT_EQ(presentFor(std::string{}), std::vector<std::string>{"message"});
    EXPECT_EQ(presentFor(std::vector<std::string>{}), std::vector<std::string>{"tags"});
    EXPECT_EQ(presentFor(UserInfo{}), std::vector<std::string>{"nested"});
    EXPECT_EQ(presentFor(OpaquePoint{}), std::vector<std::string>{"point"});
    EXPECT_FALSE(info.get<std::string>("missing"));
}

TEST(UserInfoTest, ValuesReadBack)
{
    const UserInfo info = sample();
    EXPECT_EQ(info.get<int>("count"), 3);
    EXPECT_EQ(info.get<std::int64_t>("big"), std::int64_t{1} << 40);
    EXPECT_EQ(info.get<double>("ratio"), 0.5);
    EXPECT_EQ(info.get<std::string>("message"), "Saved");
    EXPECT_EQ(info.get<std::vector<std::string>>("tags"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(info.get<UserInfo>("nested")->get<std::string>("field"), "notifications");
    EXPECT_EQ(info.get<OpaquePoint>("point")->y, 2);
}

TEST(UserInfoTest, IntegerRangeIsCheckedForTheRequestedWidth)
{
    // -1 is stored as a signed integer; the largest uint64 is kept unsigned because it does not
    // fit int64.
    UserInfo info{{"negative", -1}, {"max", std::numeric_limits<std::uint64_t>::max()}};
    EXPECT_EQ(info.get<int>("negative"), -1);
    // A negative value is refused for any unsigned width rather than converted.
    EXPECT_FALSE(info.get<unsigned>("negative"));
    EXPECT_FALSE(info.get<std::uint64_t>("negative"));
    // Beyond int64 it is kept as its own type rather than wrapped.
    EXPECT_EQ(info.get<std::uint64_t>("max"), std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(info.get<std::int64_t>("max"));
}

TEST(UserInfoTest, SetReplacesAndRemoveForgets)
{
    UserInfo info;
    EXPECT_TRUE(info.empty());
    info.set("message", "one");
    // Setting an existing key replaces both value and kind, so the string is gone and the size
    // stays 1.
    info.set("message", 2);
    EXPECT_FALSE(info.get<std::string>("message"));
    EXPECT_EQ(info.get<int>("message"), 2);
    EXPECT_EQ(info.size(), 1u);
    info.remove("message");
    EXPECT_FALSE(info.contains("message"));
}

}  // namespace
}  // namespace qm
