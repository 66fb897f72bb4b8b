#pragma once

#include <filesystem>
#include <string>

namespace qm::test {

// What a KWin shows on its active screen, asked of its ScreenShot2 interface
// on the session bus the environment names. KWin refuses anyone but its own
// trusted programs unless it runs with KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1
// (HeadlessKWin starts it so). It writes the raw pixels into a pipe while the
// call is pending: a thread drains the pipe, or a whole screen would fill it
// and both sides would wait for ever.
class KWinScreenshot {
public:
    // Writes the screen to `png`. Throws std::runtime_error with KWin's
    // answer when it refuses, or when the pixels do not come whole.
    static void take(const std::filesystem::path& png);
};

}  // namespace qm::test
