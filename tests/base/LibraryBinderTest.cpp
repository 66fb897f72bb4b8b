#include "base/LibraryBinder.h"

#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

#include "base/Log.h"

namespace qm {
namespace {

// A library loaded on first use either gives every routine asked for or is
// reported as unusable, with one line that says what is lost; a routine it
// lacks is never left to be called.
TEST(LibraryBinderTest, MissingLibrariesAndRoutinesAreReportedNotBound)
{
    Log::Capture capture;
    {
        LibraryBinder present("libc.so.6", "nothing works");
        ASSERT_TRUE(present.isOpen());
        decltype(&std::strlen) length = nullptr;
        present.bind(length, "strlen");
        ASSERT_NE(length, nullptr);
        EXPECT_EQ(length("four"), 4u);
        EXPECT_TRUE(present.allBound());

        void (*absent)() = &std::abort;
        present.bind(absent, "qm_no_such_routine");
        EXPECT_EQ(absent, nullptr);
        EXPECT_FALSE(present.allBound());
    }
    EXPECT_TRUE(capture.contains("❌ libc: libc.so.6 has no qm_no_such_routine; nothing works"));

    LibraryBinder missing("libqm-no-such-library.so.1", "no feature");
    EXPECT_FALSE(missing.isOpen());
    EXPECT_FALSE(missing.allBound());
    EXPECT_EQ(capture.count("libqm-no-such-library.so.1 could not be loaded ("), 1u);
    EXPECT_TRUE(capture.contains("); no feature"));
}

}  // namespace
}  // namespace qm
