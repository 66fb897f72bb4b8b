// Firefox on the desktops whose input method is fcitx5, which the GTK and Qt
// entries do not stand for: its field's value holds the input method's
// preedit (where the capture line shows on sway), and it tells its text to
// the input method late.

#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "fcitx5/Fcitx5DesktopFixture.h"
#include "fcitx5/FirefoxPage.h"

namespace qm {
namespace {

using namespace fcitx5desktop;
using test::FirefoxPage;
using FirefoxField = FirefoxPage::Field;

template <typename Desktop>
class QuillmarkerFcitx5FirefoxTest : public QuillmarkerFcitx5DesktopTest<Desktop> {
protected:
    using Base = QuillmarkerFcitx5DesktopTest<Desktop>;

    void SetUp() override
    {
        Base::SetUp();
        if (!::testing::Test::IsSkipped() && !FirefoxPage::installed()) {
            GTEST_SKIP() << "needs firefox-esr";
        }
    }

    // fcitx5 takes a field's keys only some moments after it got the focus:
    // a trigger typed until the program sees it, then taken back, shows that
    // the page's text input has them.
    static ::testing::AssertionResult firefoxKeysGoThroughTheModule(const FirefoxPage& page)
    {
        const auto triggerTyped = [](const test::ProgramStateProbe::State& state) {
            return state.at("capture").at("triggerTyped").get<bool>();
        };
        for (int attempt = 0; attempt < 20; ++attempt) {
            Base::desktop_->type("//note");
            const std::string typed = page.waitForValue(FirefoxField::text, "//note");
            const bool seen =
                typed == "//note" && Base::program_->waitUntil(triggerTyped, std::chrono::seconds(1));
            for (std::size_t i = 0; i < typed.size(); ++i) {
                Base::desktop_->tap("BackSpace");
            }
            if (const std::string left = page.waitForValue(FirefoxField::text, ""); !left.empty()) {
                return ::testing::AssertionFailure() << "the field holds '" << left << "'";
            }
            if (seen) {
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the program never saw the keys\n"
                                             << Base::program_->describe();
    }

    // `//note` and Space typed after what the text input holds (`before`):
    // true once the capture is open.
    static ::testing::AssertionResult firefoxCaptureOpened(const FirefoxPage& page, const std::string& before)
    {
        Base::desktop_->type("//note");
        if (const std::string typed = page.waitForValue(FirefoxField::text, before + "//note");
            typed != before + "//note") {
            return ::testing::AssertionFailure() << "the field holds '" << typed << "'";
        }
        Base::desktop_->tap("space");
        if (!Base::program_->waitUntil(programState::captureOpen("note"), std::chrono::seconds(30))) {
            return ::testing::AssertionFailure() << Base::program_->describe();
        }
        return ::testing::AssertionSuccess();
    }
};

TYPED_TEST_SUITE(QuillmarkerFcitx5FirefoxTest, Desktops);

// In one Firefox page: a capture after text with characters of more than one
// byte lands its line once and leaves the field exactly as it was before the
// trigger, with its keys back; a capture left by Escape saves nothing and
// leaves the field too; in the password field the trigger is the person's
// text and opens nothing.
TYPED_TEST(QuillmarkerFcitx5FirefoxTest, CapturesFromAFirefoxFieldAndLeavesItsPasswordFieldAlone)
{
    using namespace std::chrono_literals;
    auto& desktop = TestFixture::desktop_;
    auto& program = TestFixture::program_;
    const std::string greeting =
        std::string(DesktopTraits<TypeParam>::greeting) + " " + DesktopTraits<TypeParam>::wide + " ";
    FirefoxPage page;
    ASSERT_TRUE(TestFixture::firefoxKeysGoThroughTheModule(page));

    desktop->type(greeting);
    ASSERT_EQ(page.waitForValue(FirefoxField::text, greeting), greeting);
    ASSERT_TRUE(TestFixture::firefoxCaptureOpened(page, greeting));
    ASSERT_TRUE(TestFixture::typedIntoTheCapture("firefox line"));
    TestFixture::picture("capture-firefox");
    desktop->tap("Return");
    ASSERT_TRUE(TestFixture::landed("] firefox line\n"));
    EXPECT_TRUE(program->waitUntil(programState::noCapture, 30s)) << program->describe();
    desktop->type("ok ");
    EXPECT_EQ(page.waitForValue(FirefoxField::text, greeting + "ok "), greeting + "ok ")
        << program->describe();
    EXPECT_EQ(TestFixture::count(TestFixture::notes(), "firefox line"), 1) << TestFixture::notes();

    ASSERT_TRUE(TestFixture::firefoxCaptureOpened(page, greeting + "ok "));
    ASSERT_TRUE(TestFixture::typedIntoTheCapture("never saved"));
    desktop->tap("Escape");
    EXPECT_TRUE(program->waitUntil(programState::noCapture, 30s)) << program->describe();
    desktop->type("z");
    EXPECT_EQ(page.waitForValue(FirefoxField::text, greeting + "ok z"), greeting + "ok z")
        << program->describe();
    EXPECT_EQ(TestFixture::notes().find("never saved"), std::string::npos) << TestFixture::notes();

    desktop->tap("Tab");
    ASSERT_TRUE(program->waitUntil(
        [](const test::ProgramStateProbe::State& state) { return state.at("secureInput").get<bool>(); }, 30s))
        << program->describe();
    desktop->type("//note");
    desktop->tap("space");
    desktop->type("pw");
    EXPECT_EQ(page.waitForValue(FirefoxField::password, "//note pw"), "//note pw") << program->describe();
    const std::optional<test::ProgramStateProbe::State> state = program->state();
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->at("capture").at("open"), false) << program->describe();
    EXPECT_EQ(state->at("capture").at("triggerTyped"), false) << program->describe();
}

}  // namespace
}  // namespace qm
