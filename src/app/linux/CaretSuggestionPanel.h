#pragma once

#include <memory>

#include "app/linux/gnome/IBusSuggestionPanel.h"

namespace qm {

class AppComposition;
class LinuxPlatform;

// The suggestions and the AI prompt's card for a Wayland desktop whose input
// method draws them at the caret (GNOME's IBus popup, fcitx5's panel or the
// field's preedit): the keys come from `keyboard`, this program's own go out
// through `poster`, and the card asks the program's assistant, when it has
// one. Every reference must outlive the panel.
std::shared_ptr<OverlayPanel> makeCaretSuggestionPanel(LinuxPlatform& platform, AppComposition& app,
                                                       EventTapFactory& keyboard,
                                                       SyntheticEventPoster& poster,
                                                       IBusSuggestionPanel::PopupSink popup);

}  // namespace qm
